import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useTradingConfiguration } from '../../src/config/useTradingConfiguration';
import { fakeBridge } from './fakeBridge';

const GLOBAL = { buy_amount_sol: 0.1, trading_mode: 'simulation', max_concurrent_trades: 3, timeframe_seconds: 1 };
const STORED = {
  global_config: GLOBAL,
  active_strategy: 'conservative',
  strategy_configs: { conservative: { entry_threshold: 70, custom_params: {} } },
};
const STRATEGIES = ['conservative', 'momentum'];

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

async function attach() {
  const hook = renderHook(() => useTradingConfiguration());
  await settle();
  return hook;
}

let stored: typeof STORED & Record<string, unknown>;

beforeEach(() => {
  stored = structuredClone(STORED);
  fakeBridge.answer('get_trading_configuration', () => structuredClone(stored));
  fakeBridge.answer('list_available_strategies', () => STRATEGIES);
});

describe('useTradingConfiguration', () => {
  it('loads the configuration with the strategy list on attach', async () => {
    const { result } = await attach();
    expect(result.current.config).toEqual({ ...STORED, available_strategies: STRATEGIES });
    expect(result.current).toMatchObject({
      loading: false,
      error: null,
      isReady: true,
      globalConfig: GLOBAL,
      activeStrategy: 'conservative',
      availableStrategies: STRATEGIES,
      currentStrategyConfig: { entry_threshold: 70, custom_params: {} },
      isAutoTradingEnabled: false,
    });
  });

  it('merges loads started together into one pair of requests', async () => {
    const answers: ((v: unknown) => void)[] = [];
    fakeBridge.answer('get_trading_configuration', () => new Promise((r) => answers.push(r)));
    const { result } = renderHook(() => useTradingConfiguration());
    await settle();
    let second: unknown = 'not answered';
    await act(async () => {
      second = await result.current.loadConfiguration();
    });
    // The first load of all: nothing was held before it.
    expect(second).toBeNull();
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(1);
    expect(fakeBridge.callsOf('list_available_strategies')).toHaveLength(1);
    await act(async () => answers[0](structuredClone(stored)));
    expect(result.current.isReady).toBe(true);
  });

  it('reloads every attached instance on config-updated', async () => {
    const first = await attach();
    const second = await attach();
    stored.global_config = { ...GLOBAL, buy_amount_sol: 0.3 };
    act(() => fakeBridge.emit('config-updated', {}));
    await settle();
    expect(first.result.current.globalConfig?.buy_amount_sol).toBe(0.3);
    expect(second.result.current.globalConfig?.buy_amount_sol).toBe(0.3);
  });

  it('loads again after a load that was under way when a save was announced', async () => {
    const { result } = await attach();
    const answers: ((v: unknown) => void)[] = [];
    fakeBridge.answer('get_trading_configuration', () => new Promise((r) => answers.push(r)));
    act(() => fakeBridge.emit('config-updated', {}));
    await settle();
    const outdated = structuredClone(stored);
    stored.global_config = { ...GLOBAL, buy_amount_sol: 0.4 };
    fakeBridge.answer('get_trading_configuration', () => structuredClone(stored));
    act(() => fakeBridge.emit('config-updated', {}));
    await act(async () => answers[0](outdated));
    await settle();
    expect(answers).toHaveLength(1);
    expect(result.current.globalConfig?.buy_amount_sol).toBe(0.4);
  });

  it('keeps the previous configuration with the error when a load fails, and passes the failure on', async () => {
    const { result } = await attach();
    fakeBridge.answer('list_available_strategies', () => {
      throw 'Failed to get strategies: database is locked';
    });
    await act(async () => {
      await expect(result.current.loadConfiguration()).rejects.toBe('Failed to get strategies: database is locked');
    });
    expect(result.current.config?.global_config).toEqual(GLOBAL);
    expect(result.current.error).toBe('Failed to get strategies: database is locked');
    expect(result.current.isReady).toBe(false);
    expect(console.error).toHaveBeenCalledWith(
      'Failed to load trading configuration:',
      'Failed to get strategies: database is locked',
    );
  });

  it('patches the held configuration after saving global settings or a strategy, without a reload', async () => {
    const { result } = await attach();
    fakeBridge.answer('update_global_trading_config', () => null);
    fakeBridge.answer('update_strategy_config', () => null);
    const settings = { ...GLOBAL, buy_amount_sol: 0.25 };
    const parameters = { entry_threshold: 55, custom_params: { rsi_period: 14 } };
    await act(async () => {
      expect(await result.current.updateGlobalConfig(settings)).toBe(true);
      expect(await result.current.updateStrategyConfig('momentum', parameters)).toBe(true);
    });
    expect(fakeBridge.callsOf('update_global_trading_config')[0].args).toEqual({ config: settings });
    expect(fakeBridge.callsOf('update_strategy_config')[0].args).toEqual({ strategyName: 'momentum', config: parameters });
    expect(result.current.globalConfig).toEqual(settings);
    expect(result.current.config?.strategy_configs?.momentum).toEqual(parameters);
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(1);
  });

  it('keeps the parameters that get_strategy_config answers for the new active strategy', async () => {
    const { result } = await attach();
    const answered = { entry_threshold: 60, custom_params: { fast: 12 } };
    fakeBridge.answer('set_active_strategy', () => null);
    fakeBridge.answer('get_strategy_config', () => answered);
    await act(async () => {
      expect(await result.current.setActiveStrategy('momentum')).toEqual(answered);
    });
    expect(fakeBridge.callsOf('get_strategy_config')[0].args).toEqual({ strategyName: 'momentum' });
    expect(result.current.activeStrategy).toBe('momentum');
    expect(result.current.currentStrategyConfig).toEqual(answered);
  });

  it('toggles auto trading from a missing flag to true, every other field unchanged', async () => {
    const { result } = await attach();
    fakeBridge.answer('update_global_trading_config', (args) => {
      stored.global_config = args.config as typeof GLOBAL;
      return null;
    });
    await act(async () => {
      expect(await result.current.toggleAutoTrading()).toBe(true);
    });
    expect(fakeBridge.callsOf('update_global_trading_config')[0].args).toEqual({
      config: { ...GLOBAL, trading_enabled: true },
    });
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(2);
    expect(result.current.isAutoTradingEnabled).toBe(true);
  });

  it.each([
    { operation: 'updateGlobalConfig', command: 'update_global_trading_config', text: 'Failed to update global configuration:', run: (h: ReturnType<typeof useTradingConfiguration>) => h.updateGlobalConfig(GLOBAL) },
    { operation: 'updateStrategyConfig', command: 'update_strategy_config', text: 'Failed to update strategy configuration:', run: (h: ReturnType<typeof useTradingConfiguration>) => h.updateStrategyConfig('momentum', {}) },
    { operation: 'setActiveStrategy', command: 'get_strategy_config', text: 'Failed to set active strategy:', run: (h: ReturnType<typeof useTradingConfiguration>) => h.setActiveStrategy('momentum') },
    { operation: 'toggleAutoTrading', command: 'update_global_trading_config', text: 'Failed to toggle auto trading:', run: (h: ReturnType<typeof useTradingConfiguration>) => h.toggleAutoTrading() },
  ])('$operation: a failure reloads and reaches the caller', async ({ command, text, run }) => {
    const { result } = await attach();
    fakeBridge.answer('set_active_strategy', () => null);
    fakeBridge.answer(command, () => {
      throw 'Cannot switch trading mode while trades are open';
    });
    await act(async () => {
      await expect(run(result.current)).rejects.toBe('Cannot switch trading mode while trades are open');
    });
    expect(console.error).toHaveBeenCalledWith(text, 'Cannot switch trading mode while trades are open');
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(2);
    expect(result.current.config).toEqual({ ...STORED, available_strategies: STRATEGIES });
  });

  it('saves no auto-trading switch before a configuration is held', async () => {
    fakeBridge.answer('get_trading_configuration', () => {
      throw 'App not initialized';
    });
    const { result } = await attach();
    await act(async () => {
      await expect(result.current.toggleAutoTrading()).rejects.toBe('Trading configuration is not loaded');
    });
    expect(fakeBridge.callsOf('update_global_trading_config')).toEqual([]);
  });

  it('stops following config-updated once detached', async () => {
    const { unmount } = await attach();
    unmount();
    await settle();
    expect(fakeBridge.listenerCount('config-updated')).toBe(0);
    vi.mocked(console.error).mockClear();
    fakeBridge.emit('config-updated', {});
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(1);
  });

  it.each([
    {
      case: 'the reload queued behind a load',
      // The second save is announced while the first one's load is under way.
      start: () => {
        fakeBridge.emit('config-updated', {});
        fakeBridge.emit('config-updated', {});
      },
      finish: (answers: ((v: unknown) => void)[]) => answers[0](structuredClone(stored)),
    },
    {
      case: 'the reload after a failed change',
      start: (hook: ReturnType<typeof useTradingConfiguration>) => {
        void hook.updateGlobalConfig(GLOBAL).catch(() => undefined);
      },
      finish: (_: unknown, failSave: () => void) => failSave(),
    },
  ])('sends no request once detached: $case', async ({ start, finish }) => {
    const { result, unmount } = await attach();
    const answers: ((v: unknown) => void)[] = [];
    let failSave!: () => void;
    fakeBridge.answer('get_trading_configuration', () => new Promise((r) => answers.push(r)));
    fakeBridge.answer('update_global_trading_config', () => new Promise((_, reject) => (failSave = () => reject('locked'))));
    act(() => start(result.current));
    await settle();
    const asked = fakeBridge.callsOf('get_trading_configuration').length;
    unmount();
    await act(async () => finish(answers, failSave));
    await settle();
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(asked);
  });
});
