import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MacdConfigPanel } from '../../src/trading/macd/MacdConfigPanel';
import { fakeBridge } from './fakeBridge';

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const fields = () => ['Fast Period (EMA)', 'Slow Period (EMA)', 'Signal Period'].map((label) => field(label).value);
const message = () => document.querySelector('.macd-config-message')?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers();
  fakeBridge.answer('get_macd_config', () => ({ fast_period: 10, slow_period: 30, signal_period: 7, min_transaction_count: 19 }));
  fakeBridge.answer('update_macd_config', (args) => `MACD configuration updated: (${args.fastPeriod}, ${args.slowPeriod}, ${args.signalPeriod})`);
});

async function drawPanel(onConfigChange = vi.fn()) {
  render(<MacdConfigPanel onConfigChange={onConfigChange} />);
  await flush();
  return onConfigChange;
}

function type(label: string, value: string) {
  fireEvent.change(field(label), { target: { value } });
}

describe('MacdConfigPanel', () => {
  it('loads the stored periods and previews them', async () => {
    await drawPanel();
    expect(fields()).toEqual(['10', '30', '7']);
    expect(screen.getByText('MACD(10, 30, 7)')).toBeTruthy();
  });

  it.each([
    { case: 'one period', answer: { fast_period: 10 }, shows: ['10', '26', '9'] },
    { case: 'periods that are not numbers', answer: { fast_period: '8', slow_period: 30, signal_period: null }, shows: ['12', '30', '9'] },
    { case: 'no periods', answer: null, shows: ['12', '26', '9'] },
  ])('takes only the numbers of an answer with $case', async ({ answer, shows }) => {
    fakeBridge.answer('get_macd_config', () => answer);
    await drawPanel();
    expect(fields()).toEqual(shows);
    expect(screen.getByText(`MACD(${shows.join(', ')})`)).toBeTruthy();
  });

  it('gives up the load after 15 s and keeps the defaults', async () => {
    fakeBridge.answer('get_macd_config', () => new Promise(() => {}));
    await drawPanel();
    expect(screen.getByRole('button', { name: 'Saving...' })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(14_999));
    expect(message()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(message()).toBe('Load operation timed out. Using default values.');
    expect(fields()).toEqual(['12', '26', '9']);
    expect(field('Fast Period (EMA)').disabled).toBe(false);
  });

  it('shows a failed load as an error', async () => {
    fakeBridge.answer('get_macd_config', () => Promise.reject('App not initialized'));
    await drawPanel();
    expect(message()).toBe('Error loading configuration');
  });

  it.each([
    { case: 'a fast period above the slow one', typed: { 'Fast Period (EMA)': '26', 'Slow Period (EMA)': '12' }, refusal: 'Fast period must be less than slow period' },
    { case: 'equal periods', typed: { 'Slow Period (EMA)': '10' }, refusal: 'Fast period must be less than slow period' },
    { case: 'a signal of 0', typed: { 'Signal Period': '0' }, refusal: 'Signal period must be greater than 0' },
  ])('refuses $case without sending it', async ({ typed, refusal }) => {
    await drawPanel();
    for (const [label, value] of Object.entries(typed)) type(label, value);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await flush();
    expect(message()).toBe(refusal);
    expect(fakeBridge.callsOf('update_macd_config')).toEqual([]);
  });

  it('ignores a negative or empty entry', async () => {
    await drawPanel();
    type('Fast Period (EMA)', '-3');
    type('Slow Period (EMA)', '');
    expect(fields()).toEqual(['10', '30', '7']);
  });

  it('sends periods beyond the field bounds, tells its owner and the page, and shows the answer for 3 s', async () => {
    const announced: unknown[] = [];
    const listener = (event: Event) => announced.push((event as CustomEvent).detail);
    window.addEventListener('macd-config-changed', listener);
    const onConfigChange = await drawPanel();
    type('Fast Period (EMA)', '60');
    type('Slow Period (EMA)', '200');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await flush();
    window.removeEventListener('macd-config-changed', listener);
    const periods = { fast_period: 60, slow_period: 200, signal_period: 7 };
    expect(fakeBridge.callsOf('update_macd_config').map((c) => c.args)).toEqual([{ fastPeriod: 60, slowPeriod: 200, signalPeriod: 7 }]);
    expect(onConfigChange).toHaveBeenCalledWith(periods);
    expect(announced).toEqual([periods]);
    expect(message()).toBe('MACD configuration updated: (60, 200, 7)');
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(message()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(message()).toBeNull();
  });

  it.each([
    { case: 'a refusal', answer: () => Promise.reject('Failed to save MACD config: disk full'), wait: 0, shown: 'Failed to save MACD config: disk full' },
    { case: 'no answer within 30 s', answer: () => new Promise(() => {}), wait: 30_000, shown: 'Save operation timed out. Please try again.' },
  ])('reports $case', async ({ answer, wait, shown }) => {
    fakeBridge.answer('update_macd_config', answer);
    const onConfigChange = await drawPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await act(() => vi.advanceTimersByTimeAsync(wait));
    expect(message()).toBe(shown);
    expect(onConfigChange).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
  });

  it('resets to 12, 26, 9 without saving', async () => {
    await drawPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(fields()).toEqual(['12', '26', '9']);
    expect(message()).toBe('Configuration reset to default values');
    expect(fakeBridge.callsOf('update_macd_config')).toEqual([]);
  });
});
