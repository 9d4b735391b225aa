import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { failureText } from '../bridge/errors';
import type { GlobalTradingConfig, StrategyParameters, TradingConfiguration } from './tradingConfiguration';

export interface TradingConfigurationAccess {
  config: TradingConfiguration | null;
  loading: boolean;
  error: string | null;
  globalConfig: GlobalTradingConfig | null;
  activeStrategy: string;
  availableStrategies: string[];
  currentStrategyConfig: StrategyParameters | null;
  isReady: boolean;
  isAutoTradingEnabled: boolean;
  loadConfiguration(): Promise<TradingConfiguration | null>;
  updateGlobalConfig(settings: GlobalTradingConfig): Promise<boolean>;
  updateStrategyConfig(name: string, parameters: StrategyParameters): Promise<boolean>;
  setActiveStrategy(name: string): Promise<StrategyParameters>;
  toggleAutoTrading(): Promise<boolean>;
}

// The one way views read and change the trading configuration. Each user holds
// its own copy, loaded on attach and again whenever the back end saves one.
export function useTradingConfiguration(): TradingConfigurationAccess {
  const [config, setConfigState] = useState<TradingConfiguration | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const held = useRef<TradingConfiguration | null>(null);
  const lastLoaded = useRef<TradingConfiguration | null>(null);
  const loadUnderWay = useRef(false);
  // A save announced while a load is under way may not be in that load's answer.
  const reloadAfterLoad = useRef(false);
  // A detached user wants no more requests on its behalf.
  const attached = useRef(true);

  const hold = useCallback((next: TradingConfiguration | null) => {
    held.current = next;
    setConfigState(next);
  }, []);

  const patch = useCallback(
    (change: (current: TradingConfiguration) => TradingConfiguration) => {
      if (held.current) hold(change(held.current));
    },
    [hold],
  );

  const loadConfiguration = useCallback(async (): Promise<TradingConfiguration | null> => {
    if (loadUnderWay.current) return lastLoaded.current;
    loadUnderWay.current = true;
    setLoading(true);
    setError(null);
    try {
      const [answer, strategies] = await Promise.all([
        invoke<TradingConfiguration>('get_trading_configuration'),
        invoke<string[]>('list_available_strategies'),
      ]);
      const loaded: TradingConfiguration = { ...answer, available_strategies: strategies };
      lastLoaded.current = loaded;
      hold(loaded);
      return loaded;
    } catch (failure) {
      console.error('Failed to load trading configuration:', failure);
      setError(failureText(failure));
      throw failure;
    } finally {
      loadUnderWay.current = false;
      setLoading(false);
      if (reloadAfterLoad.current) {
        reloadAfterLoad.current = false;
        if (attached.current) void loadConfiguration().catch(() => undefined);
      }
    }
  }, [hold]);

  const reload = useCallback(() => loadConfiguration().catch(() => null), [loadConfiguration]);

  // Runs a change; a failure reloads the stored truth and goes on to the caller.
  const change = useCallback(
    async <T,>(consoleText: string, run: () => Promise<T>): Promise<T> => {
      try {
        return await run();
      } catch (failure) {
        console.error(consoleText, failure);
        if (attached.current) await reload();
        throw failure;
      }
    },
    [reload],
  );

  const updateGlobalConfig = useCallback(
    (settings: GlobalTradingConfig) =>
      change('Failed to update global configuration:', async () => {
        await invoke('update_global_trading_config', { config: settings });
        patch((current) => ({ ...current, global_config: settings }));
        return true;
      }),
    [change, patch],
  );

  const updateStrategyConfig = useCallback(
    (name: string, parameters: StrategyParameters) =>
      change('Failed to update strategy configuration:', async () => {
        await invoke('update_strategy_config', { strategyName: name, config: parameters });
        patch((current) => ({ ...current, strategy_configs: { ...current.strategy_configs, [name]: parameters } }));
        return true;
      }),
    [change, patch],
  );

  const setActiveStrategy = useCallback(
    (name: string) =>
      change('Failed to set active strategy:', async () => {
        await invoke('set_active_strategy', { strategyName: name });
        const parameters = await invoke<StrategyParameters>('get_strategy_config', { strategyName: name });
        patch((current) => ({
          ...current,
          active_strategy: name,
          strategy_configs: { ...current.strategy_configs, [name]: parameters },
        }));
        return parameters;
      }),
    [change, patch],
  );

  const toggleAutoTrading = useCallback(
    () =>
      change('Failed to toggle auto trading:', async () => {
        const global = held.current?.global_config;
        // Saving a configuration never read would overwrite every other setting.
        if (!global) throw 'Trading configuration is not loaded';
        const enabled = global.trading_enabled !== true;
        await invoke('update_global_trading_config', { config: { ...global, trading_enabled: enabled } });
        await reload();
        return enabled;
      }),
    [change, reload],
  );

  useEffect(() => {
    attached.current = true;
    void reload();
    const subscription = listen('config-updated', () => {
      if (loadUnderWay.current) reloadAfterLoad.current = true;
      else void reload();
    });
    subscription.catch((failure) => console.error('Failed to setup config-updated listener:', failure));
    return () => {
      attached.current = false;
      stopListening(subscription);
    };
  }, [reload]);

  const globalConfig = config?.global_config ?? null;
  const activeStrategy = config?.active_strategy ?? '';
  return {
    config,
    loading,
    error,
    globalConfig,
    activeStrategy,
    availableStrategies: config?.available_strategies ?? [],
    currentStrategyConfig: config?.strategy_configs?.[activeStrategy] ?? null,
    isReady: !loading && error === null && config !== null,
    isAutoTradingEnabled: globalConfig?.trading_enabled === true,
    loadConfiguration,
    updateGlobalConfig,
    updateStrategyConfig,
    setActiveStrategy,
    toggleAutoTrading,
  };
}
