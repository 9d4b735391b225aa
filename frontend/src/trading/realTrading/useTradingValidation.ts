import { useCallback, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { NAVIGATE_TO_SETTINGS } from '../../frame/navigation';
import { TOS_NOT_ACCEPTED, tosAccepted, tosKey, tosRecord, type Validation } from './validation';
import { useWalletStatus } from './useWalletStatus';

export type Continuation = (allowed: boolean) => unknown;
export type AlertVariant = 'inline' | 'modal';

const UNLOCK_SETTLE_MS = 100;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The checks before real trading, the risk-notice record and the state of the refusal alert.
// `onTosRequired` hears every refusal for a missing notice, which the owner answers with the notice.
export function useTradingValidation({ onTosRequired }: { onTosRequired(): void }) {
  const [showAlert, setShowAlert] = useState(false);
  const [alertVariant, setAlertVariant] = useState<AlertVariant>('inline');
  const [lastValidation, setLastValidation] = useState<Validation | null>(null);
  const requireTos = useRef(onTosRequired);
  requireTos.current = onTosRequired;
  const { validate, unlock, currentPublicKey: publicKey } = useWalletStatus();

  const refuseForTos = useCallback(() => {
    setLastValidation(TOS_NOT_ACCEPTED);
    setAlertVariant('modal');
    setShowAlert(true);
    requireTos.current();
  }, []);

  const ensureTosAccepted = useCallback(async (): Promise<boolean> => {
    const key = publicKey();
    if (!key) return false;
    try {
      return tosAccepted(await invoke('get_config', { key: tosKey(key) }));
    } catch {
      return false;
    }
  }, [publicKey]);

  const acceptTos = useCallback(async (): Promise<boolean> => {
    const key = publicKey();
    if (!key) throw new Error('No public key available to persist TOS acceptance');
    try {
      await invoke('update_config', { key: tosKey(key), value: tosRecord(key, Date.now()) });
      return true;
    } catch (failure) {
      console.error('Failed to persist TOS acceptance:', failure);
      return false;
    }
  }, [publicKey]);

  // The continuation runs without being waited for: it reports its own outcome.
  const validateAndSetRealTrading = useCallback(
    async (continuation: Continuation): Promise<boolean> => {
      const result = await validate();
      setLastValidation(result);
      if (result.allowed) {
        if (await ensureTosAccepted()) {
          setShowAlert(false);
          void continuation(true);
          return true;
        }
        refuseForTos();
        return false;
      }
      setShowAlert(true);
      void continuation(false);
      return false;
    },
    [validate, ensureTosAccepted, refuseForTos],
  );

  const showValidationModal = useCallback(async (): Promise<Validation> => {
    const result = await validate();
    setLastValidation(result);
    if (!result.allowed) {
      setAlertVariant('modal');
      setShowAlert(true);
    }
    return result;
  }, [validate]);

  const handleUnlockWallet = useCallback(
    async (password: string, continuation: Continuation): Promise<unknown> => {
      let answer: unknown;
      try {
        answer = await unlock(password);
      } catch (failure) {
        console.error('🔒 useTradingValidation: Unlock failed:', failure);
        throw failure;
      }
      await wait(UNLOCK_SETTLE_MS);
      const result = await validate();
      setLastValidation(result);
      if (result.allowed) {
        if (!(await ensureTosAccepted())) {
          refuseForTos();
          return answer;
        }
        await continuation(true);
        setShowAlert(false);
      } else if (result.error !== 'NEEDS_UNLOCK') {
        await continuation(false);
      }
      return answer;
    },
    [unlock, validate, ensureTosAccepted, refuseForTos],
  );

  const handleConfigureWallet = useCallback(() => {
    window.dispatchEvent(new CustomEvent(NAVIGATE_TO_SETTINGS, { detail: { section: 'wallet' } }));
  }, []);

  const dismissAlert = useCallback(() => {
    setShowAlert(false);
    setLastValidation(null);
  }, []);

  return {
    validateAndSetRealTrading,
    showValidationModal,
    ensureTosAccepted,
    acceptTos,
    handleUnlockWallet,
    handleConfigureWallet,
    dismissAlert,
    showAlert,
    alertVariant,
    lastValidation,
  };
}
