import { useCallback, useEffect, useRef } from 'react';
import { invoke } from '../../bridge';
import { NEEDS_UNLOCK, NO_WALLET, PASSED, type Validation } from './validation';

export interface EncryptionStatus {
  has_encrypted_key?: unknown;
  public_key?: unknown;
  [field: string]: unknown;
}

export const WALLET_CONFIGURED = 'wallet-configured';

// The wallet's key status, the unlock check and the unlock itself. The status
// is read between drawings by the checks, so it is held, not drawn.
export function useWalletStatus() {
  const held = useRef<EncryptionStatus | null>(null);
  const inFlight = useRef<Promise<void> | null>(null);

  const reload = useCallback((): Promise<void> => {
    if (inFlight.current) return inFlight.current;
    const load = (async () => {
      try {
        held.current = (await invoke<EncryptionStatus | null>('get_encryption_status')) ?? null;
      } catch {
        // Without a status the wallet counts as not configured.
        held.current = null;
      } finally {
        inFlight.current = null;
      }
    })();
    inFlight.current = load;
    return load;
  }, []);

  useEffect(() => {
    void reload();
    const onConfigured = () => void reload();
    window.addEventListener(WALLET_CONFIGURED, onConfigured);
    return () => window.removeEventListener(WALLET_CONFIGURED, onConfigured);
  }, [reload]);

  const validate = useCallback(async (): Promise<Validation> => {
    try {
      const unlock = await invoke<{ is_unlocked?: unknown } | null>('check_wallet_unlock_status');
      if (unlock?.is_unlocked !== true) return NEEDS_UNLOCK;
    } catch (failure) {
      console.error('Failed to check wallet unlock status:', failure);
    }
    // A check right after opening must not miss the status still on its way.
    if (inFlight.current) await inFlight.current;
    return held.current?.has_encrypted_key === true ? PASSED : NO_WALLET;
  }, []);

  const unlock = useCallback(
    async (password: string): Promise<unknown> => {
      try {
        const answer = await invoke('unlock_wallet_for_trading', { password });
        await reload();
        return answer;
      } catch (failure) {
        console.error('Failed to unlock wallet:', failure);
        throw failure;
      }
    },
    [reload],
  );

  const currentPublicKey = useCallback((): string | null => {
    const key = held.current?.public_key;
    return typeof key === 'string' && key !== '' ? key : null;
  }, []);

  return { validate, unlock, currentPublicKey };
}
