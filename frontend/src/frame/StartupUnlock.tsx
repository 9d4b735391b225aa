import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { GlobalTradingConfig, TradingConfiguration } from '../config/tradingConfiguration';
import { PasswordDialog } from '../dialogs/PasswordDialog';

// In real mode the wallet must be unlocked before trading; declining switches back to simulation.
export function StartupUnlock() {
  const [open, setOpen] = useState(false);
  const startConfig = useRef<GlobalTradingConfig | null>(null);

  useEffect(() => {
    let active = true;
    (async () => {
      const configuration = await invoke<TradingConfiguration | null>('get_trading_configuration');
      const global = configuration?.global_config;
      if (!global || global.trading_mode !== 'real') return;
      startConfig.current = global;
      const status = await invoke<{ needs_unlock?: unknown } | null>('check_wallet_unlock_status');
      if (active && status?.needs_unlock === true) setOpen(true);
    })().catch((failure) => console.error('❌ [STARTUP] Failed to check wallet unlock status:', failure));
    return () => {
      active = false;
    };
  }, []);

  async function unlock(password: string): Promise<void> {
    try {
      await invoke('unlock_wallet_for_trading', { password });
    } catch (failure) {
      console.error('❌ [STARTUP] Failed to unlock wallet:', failure);
      throw failure;
    }
    setOpen(false);
  }

  function switchToSimulation(): void {
    setOpen(false);
    const global = startConfig.current;
    if (!global) return;
    invoke('update_global_trading_config', { config: { ...global, trading_mode: 'simulation' } }).catch((failure) =>
      console.error('Failed to switch to simulation mode:', failure),
    );
  }

  return (
    <PasswordDialog
      isOpen={open}
      onConfirm={unlock}
      onCancel={switchToSimulation}
      title="🔓 Unlock Wallet for Real Trading"
      message="Your app is in real trading mode. Please enter your wallet password to unlock it:"
    />
  );
}
