import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { fakeBridge } from './fakeBridge';

vi.mock('../../src/bridge', async () => {
  const { fakeBridge: bridge } = await import('./fakeBridge');
  return { invoke: bridge.invoke, listen: bridge.listen };
});

beforeEach(() => {
  fakeBridge.reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});
