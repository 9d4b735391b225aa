import { Shield, TrendingUp } from 'lucide-react';
import { ToggleSwitch } from '../../shared/ToggleSwitch';
import { NotificationLine } from './FormParts';
import type { ConfigForm } from './configForm';
import type { Notification } from './useNotification';

export interface TradingModeTabProps {
  form: ConfigForm;
  busy: boolean;
  modeError: string | null;
  notification: Notification | null;
  onSimulation(): void;
  onReal(): void;
  onTradingEnabled(enabled: boolean): void;
  onSave(): void;
}

export function TradingModeTab({ form, busy, modeError, notification, onSimulation, onReal, onTradingEnabled, onSave }: TradingModeTabProps) {
  const real = form.trading_mode === 'real';
  let line = real ? '⚠️ Real money trading - be careful!' : 'Safe mode - no real trades executed';
  if (modeError) line = `❌ ${modeError}`;
  return (
    <div className="config-tab">
      <h3 className="config-tab-title">Trading Mode & Execution</h3>
      <p className="config-tab-subtitle">Configure trading mode and execution method</p>
      <div className="config-field">
        <div className="config-label">Trading Mode</div>
        <div className="segmented-control">
          <button type="button" className={real ? 'segment' : 'segment active'} disabled={busy} onClick={onSimulation}>
            <Shield size={16} /> Simulation
          </button>
          <button type="button" className={real ? 'segment active' : 'segment'} disabled={busy} onClick={onReal}>
            <TrendingUp size={16} /> Real Trading
          </button>
        </div>
        <div className={modeError ? 'config-mode-line status-negative' : 'config-mode-line'}>{line}</div>
      </div>
      <div className="config-field config-switch-field">
        <div className="config-switch-row">
          <span className="config-label">Trading Enabled</span>
          <ToggleSwitch label="Trading Enabled" checked={form.trading_enabled === true} disabled={busy} onChange={onTradingEnabled} />
        </div>
        <div className="config-hint">Master switch for all trading activity (saved automatically)</div>
      </div>
      <NotificationLine notification={notification} />
      <button type="button" className="modern-btn config-save" disabled={busy} onClick={onSave}>
        {busy ? 'Saving...' : 'Save Trading Settings'}
      </button>
    </div>
  );
}
