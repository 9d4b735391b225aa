import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useTimeouts } from '../../src/shared/useTimeouts';

describe('useTimeouts', () => {
  it('runs a timer while mounted and none after unmount, even one started after it', () => {
    vi.useFakeTimers();
    const runs: string[] = [];
    const { result, unmount } = renderHook(() => useTimeouts());
    const later = result.current;
    later(() => runs.push('fired'), 100);
    later(() => runs.push('pending at unmount'), 1_000);
    vi.advanceTimersByTime(100);
    unmount();
    // An answer that comes in after the view is gone.
    later(() => runs.push('started after unmount'), 100);
    vi.advanceTimersByTime(5_000);
    expect(runs).toEqual(['fired']);
  });
});
