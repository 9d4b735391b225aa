import { useCallback, useState } from 'react';
import { invoke } from '../../bridge';
import { failureText } from '../../bridge/errors';
import type { TradingConfigurationAccess } from '../../config/useTradingConfiguration';
import { useTradingValidation } from '../realTrading/useTradingValidation';
import type { ConfigForm } from './configForm';
import type { FormChange } from './useConfigForm';
import type { Notify } from './useNotification';

export interface ModeSwitchDeps {
  configuration: Pick<TradingConfigurationAccess, 'updateGlobalConfig' | 'loadConfiguration'>;
  held: { current: ConfigForm };
  setForm(change: FormChange): void;
  setBusy(busy: boolean): void;
  notify: Notify;
}

// Switching between simulation and real trading, with the checks, the unlock
// and the risk notice that real trading needs first.
export function useModeSwitch({ configuration, held, setForm, setBusy, notify }: ModeSwitchDeps) {
  const { updateGlobalConfig, loadConfiguration } = configuration;
  const [modeError, setModeError] = useState<string | null>(null);
  const [termsShown, setTermsShown] = useState(false);
  const validation = useTradingValidation({ onTosRequired: () => setTermsShown(true) });

  const saveMode = useCallback(
    async (mode: 'simulation' | 'real', success: string, fallback: string) => {
      const next = { ...held.current, trading_mode: mode };
      try {
        await updateGlobalConfig(next);
        setForm(next);
        notify(success, 'success');
      } catch (failure) {
        const text = failureText(failure, fallback);
        setModeError(text);
        notify(text, 'error');
      }
    },
    [held, updateGlobalConfig, setForm, notify],
  );

  const switchToSimulation = useCallback(async () => {
    if (held.current.trading_mode === 'simulation') return;
    setBusy(true);
    setModeError(null);
    await saveMode('simulation', 'Switched to simulation mode (saved to database)', 'Failed to switch mode');
    setBusy(false);
  }, [held, saveMode, setBusy]);

  const switchToReal = useCallback(async () => {
    if (held.current.trading_mode === 'real') return;
    setBusy(true);
    setModeError(null);
    try {
      const allowed = await validation.validateAndSetRealTrading((ok) =>
        ok ? saveMode('real', 'Switched to real trading mode (trading enabled)', 'Failed to switch mode') : undefined,
      );
      if (!allowed) await validation.showValidationModal();
    } finally {
      setBusy(false);
    }
  }, [held, saveMode, setBusy, validation]);

  const setTradingEnabled = useCallback(
    async (enabled: boolean) => {
      setBusy(true);
      try {
        await updateGlobalConfig({ ...held.current, trading_enabled: enabled });
        await loadConfiguration().catch(() => null);
        notify(enabled ? 'Trading enabled' : 'Trading disabled', 'success');
      } catch {
        notify('Failed to update trading status', 'error');
        await loadConfiguration().catch(() => null);
      } finally {
        setBusy(false);
      }
    },
    [held, updateGlobalConfig, loadConfiguration, notify, setBusy],
  );

  // After an unlock from the alert the real mode is saved at once; its notices stay.
  const unlockWallet = useCallback(
    (password: string) =>
      validation.handleUnlockWallet(password, async (ok) => {
        if (!ok) return;
        const next = { ...held.current, trading_mode: 'real' };
        setForm(next);
        try {
          await invoke('update_global_trading_config', { config: next });
          notify('✅ Real trading enabled!', 'success', { sticky: true });
        } catch (failure) {
          setForm((current) => ({ ...current, trading_mode: 'simulation' }));
          notify(`Failed to enable real trading: ${failureText(failure)}`, 'error', { sticky: true });
        }
      }),
    [validation, held, setForm, notify],
  );

  const declineTerms = useCallback(() => {
    setTermsShown(false);
    validation.dismissAlert();
    notify('You must accept the Terms of Service to enable real trading', 'error');
  }, [validation, notify]);

  const acceptTerms = useCallback(async () => {
    setBusy(true);
    try {
      if (!(await validation.acceptTos())) throw 'Failed to persist TOS acceptance';
      setTermsShown(false);
      validation.dismissAlert();
      await validation.validateAndSetRealTrading(async (ok) => {
        if (!ok) {
          notify('Failed to enable real trading mode', 'error');
          return;
        }
        const next = { ...held.current, trading_mode: 'real' };
        try {
          await updateGlobalConfig(next);
          setForm(next);
          notify('Terms accepted - Real trading mode enabled', 'success');
        } catch (failure) {
          notify(failureText(failure, 'Failed to enable real trading'), 'error');
        }
      });
    } catch (failure) {
      notify(failureText(failure, 'Failed to enable real trading'), 'error');
    } finally {
      setBusy(false);
    }
  }, [validation, held, updateGlobalConfig, setForm, notify, setBusy]);

  return { validation, modeError, termsShown, switchToSimulation, switchToReal, setTradingEnabled, unlockWallet, acceptTerms, declineTerms };
}
