import toast from 'react-hot-toast';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { showCriticalErrors } from '../../src/frame/criticalErrors';
import { fakeBridge } from './fakeBridge';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('critical errors', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [
      'an unsettled real trade',
      { message: 'A real buy of BONK is unsettled: its outcome is unknown', action_required: 'Check the transaction abc' },
      'A real buy of BONK is unsettled: its outcome is unknown\nCheck the transaction abc',
    ],
    ['no internet', { error: 'Unable to connect to any test endpoint' }, 'Unable to connect to any test endpoint'],
  ])('shows %s until dismissed, and nothing after the stop', async (_, payload, text) => {
    const shown = vi.spyOn(toast, 'error');
    const stop = showCriticalErrors();
    await flush();
    fakeBridge.emit('critical-error', payload);
    expect(shown).toHaveBeenCalledWith(text, { duration: Infinity });
    stop();
    await flush();
    fakeBridge.emit('critical-error', payload);
    expect(shown).toHaveBeenCalledTimes(1);
    expect(fakeBridge.listenerCount('critical-error')).toBe(0);
  });
});
