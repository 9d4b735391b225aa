import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { failureText } from '../../bridge/errors';
import type { StrategyParameters } from '../../config/tradingConfiguration';
import type { TradingConfigurationAccess } from '../../config/useTradingConfiguration';
import type { Notify } from '../config/useNotification';
import type { MacdPeriods } from '../macd/macdPeriods';
import { MACD_CONFIG_CHANGED } from '../macd/macdPeriods';
import { EMPTY_STRATEGY_FORM, customOf } from './strategyForm';

export interface StrategySettingsDeps {
  configuration: Pick<
    TradingConfigurationAccess,
    'isReady' | 'activeStrategy' | 'currentStrategyConfig' | 'setActiveStrategy' | 'updateStrategyConfig'
  >;
  setBusy(busy: boolean): void;
  notify: Notify;
}

// The strategy tab's state, kept with the dialog: the working copy of the
// active strategy's parameters and the question before a switch with open trades.
export function useStrategySettings({ configuration, setBusy, notify }: StrategySettingsDeps) {
  const { isReady, activeStrategy, currentStrategyConfig, setActiveStrategy, updateStrategyConfig } = configuration;
  const [form, setFormState] = useState<StrategyParameters>(EMPTY_STRATEGY_FORM);
  const held = useRef(form);
  const [pending, setPending] = useState<string | null>(null);
  const [openCount, setOpenCount] = useState(0);
  const counted = useRef(false);

  const setForm = useCallback((change: StrategyParameters | ((form: StrategyParameters) => StrategyParameters)) => {
    held.current = typeof change === 'function' ? change(held.current) : change;
    setFormState(held.current);
  }, []);

  useEffect(() => {
    if (currentStrategyConfig) setForm(structuredClone(currentStrategyConfig));
  }, [currentStrategyConfig, setForm]);

  // A failed count counts as none.
  const countOpenTrades = useCallback(async (): Promise<number> => {
    let count = 0;
    try {
      const answer = await invoke<unknown>('count_open_trades');
      count = typeof answer === 'number' ? answer : 0;
    } catch (failure) {
      console.error('Failed to count open trades:', failure);
    }
    setOpenCount(count);
    return count;
  }, []);

  useEffect(() => {
    if (!isReady || counted.current) return;
    counted.current = true;
    void countOpenTrades();
  }, [isReady, countOpenTrades]);

  const switchTo = useCallback(
    async (name: string, success: string) => {
      setBusy(true);
      try {
        setForm(await setActiveStrategy(name));
        notify(success, 'success');
      } catch {
        notify('Failed to switch strategy', 'error');
      } finally {
        setBusy(false);
      }
    },
    [setActiveStrategy, setBusy, setForm, notify],
  );

  // The drop-down stays shut while the open trades are counted (a failed count is none), so one choice runs at a time.
  const chooseStrategy = useCallback(
    async (name: string) => {
      setBusy(true);
      const count = await countOpenTrades();
      setBusy(false);
      if (count > 0) {
        setPending(name);
        return;
      }
      await switchTo(name, `Switched to ${name} strategy`);
    },
    [countOpenTrades, switchTo, setBusy],
  );

  const switchKeepingTrades = useCallback(async () => {
    const name = pending;
    setPending(null);
    if (name) await switchTo(name, `Switched to ${name} strategy. Existing trades will continue with their original exit rules.`);
  }, [pending, switchTo]);

  const save = useCallback(async () => {
    if (!activeStrategy) return;
    setBusy(true);
    try {
      await updateStrategyConfig(activeStrategy, held.current);
      notify('Strategy configuration saved successfully', 'success');
    } catch (failure) {
      notify(`Failed to save strategy configuration: ${failureText(failure)}`, 'error');
    } finally {
      setBusy(false);
    }
  }, [activeStrategy, updateStrategyConfig, setBusy, notify]);

  // The periods are stored already; the strategy keeps them with its next save.
  const macdChanged = useCallback(
    (periods: MacdPeriods) => {
      setForm((current) => ({ ...current, custom_params: { ...customOf(current), macd_parameters: periods } }));
      window.dispatchEvent(new CustomEvent(MACD_CONFIG_CHANGED, { detail: periods }));
    },
    [setForm],
  );

  return {
    form,
    setForm,
    openCount,
    pending,
    chooseStrategy,
    switchKeepingTrades,
    cancelSwitch: () => setPending(null),
    save,
    macdChanged,
  };
}
