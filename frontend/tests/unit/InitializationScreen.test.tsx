import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { InitializationScreen } from '../../src/init/InitializationScreen';
import { fakeBridge } from './fakeBridge';

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const bar = () => Number(screen.getByRole('progressbar').getAttribute('aria-valuenow'));
const heading = () => screen.getByRole('heading').textContent;

async function show() {
  const view = render(<InitializationScreen />);
  await advance(0);
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
});

describe('InitializationScreen', () => {
  it('starts at the database step with a quarter of the bar', async () => {
    await show();
    expect(heading()).toBe('Loading Database');
    expect(screen.getByText('Connecting to token database...')).toBeTruthy();
    expect(screen.getByText('AI-powered token analysis in progress')).toBeTruthy();
    expect(bar()).toBe(25);
  });

  it('follows the progress events', async () => {
    await show();
    act(() => fakeBridge.emit('cache-init-progress', { current: 3, total: 12, percentage: 25.5, mint: 'M', symbol: 'S' }));
    expect(heading()).toBe('Processing Tokens');
    expect(screen.getByText('Analysing token 3/12')).toBeTruthy();
    expect(screen.getByText('Processing comprehensive scores...')).toBeTruthy();
    expect(bar()).toBe(26);
  });

  it('keeps the bar at half when the progress has no total', async () => {
    await show();
    act(() => fakeBridge.emit('cache-init-progress', { current: 0, total: 0, percentage: 0 }));
    expect(bar()).toBe(50);
    expect(screen.getByText('Recalculating comprehensive scores...')).toBeTruthy();
  });

  it('shows the completion panel for 500 ms with the loaded count and the top score', async () => {
    await show();
    act(() => fakeBridge.emit('cache-init-complete', { successfully_loaded: 120, top_score: 87.45, total_processed: 130 }));
    expect(screen.getByText('System Ready!')).toBeTruthy();
    expect(screen.getByText(/Successfully loaded 120 tokens/)).toBeTruthy();
    expect(screen.getByText(/Top score: 87\.5/)).toBeTruthy();
    expect(screen.getByText('Ready for trading!')).toBeTruthy();
    await advance(499);
    expect(screen.queryByText('System Ready!')).not.toBeNull();
    await advance(1);
    expect(screen.queryByText('System Ready!')).toBeNull();
    expect(heading()).toBe('Ready to Trade');
    expect(screen.getByText('Quorvel V2 is ready!')).toBeTruthy();
    expect(bar()).toBe(100);
  });

  it('reports done by itself after 5 s without events', async () => {
    await show();
    await advance(4_999);
    expect(screen.queryByText('System Ready!')).toBeNull();
    await advance(1);
    expect(screen.getByText(/Successfully loaded 0 tokens/)).toBeTruthy();
    expect(screen.getByText(/Top score: 0\.0/)).toBeTruthy();
  });

  it('stays at the processing step when a progress event at 4 s cancels the fallback', async () => {
    await show();
    await advance(4_000);
    act(() => fakeBridge.emit('cache-init-progress', { current: 1, total: 10, percentage: 10 }));
    await advance(10_000);
    expect(screen.queryByText('System Ready!')).toBeNull();
    expect(heading()).toBe('Processing Tokens');
  });

  it('ends the progress display at once on cache-cleared', async () => {
    await show();
    act(() => fakeBridge.emit('cache-cleared'));
    expect(screen.getByText('System Ready!')).toBeTruthy();
    await advance(500);
    expect(heading()).toBe('Ready to Trade');
  });

  it('reports done after 3 s, for 1.5 s, when it cannot subscribe', async () => {
    fakeBridge.failingEvents.add('cache-init-complete');
    await show();
    expect(console.error).toHaveBeenCalledWith(
      'Failed to setup initialization listeners:',
      'cannot listen to cache-init-complete',
    );
    await advance(2_999);
    expect(screen.queryByText('System Ready!')).toBeNull();
    await advance(1);
    expect(screen.getByText('System Ready!')).toBeTruthy();
    await advance(1_499);
    expect(screen.queryByText('System Ready!')).not.toBeNull();
    await advance(1);
    expect(screen.queryByText('System Ready!')).toBeNull();
  });

  it('leaves no timer and no subscription behind when removed early', async () => {
    const { unmount } = await show();
    unmount();
    await advance(0);
    expect(fakeBridge.listenerCount()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
