import { Shield, ShieldOff } from 'lucide-react';
import type { ReactNode } from 'react';
import { ToggleSwitch } from '../../shared/ToggleSwitch';
import { Field, NotificationLine, NumberField } from './FormParts';
import { decimalOr, timeframeSeconds, wholeOr, withTakeProfitMode, type ConfigForm } from './configForm';
import { TakeProfitStepsEditor } from './TakeProfitStepsEditor';
import type { Notification } from './useNotification';

export interface GlobalSettingsTabProps {
  form: ConfigForm;
  onForm(change: (form: ConfigForm) => ConfigForm): void;
  busy: boolean;
  notification: Notification | null;
  onSave(): void;
}

const num = (value: unknown, fallback: number) => (typeof value === 'number' ? value : fallback);

function SwitchField({ label, hint, checked, onChange, icon }: { label: string; hint: ReactNode; checked: boolean; onChange(v: boolean): void; icon?: ReactNode }) {
  return (
    <div className="config-field config-switch-field">
      <div className="config-switch-row">
        <span className="config-label">
          {icon}
          {label}
        </span>
        <ToggleSwitch label={label} checked={checked} onChange={onChange} />
      </div>
      <div className="config-hint">{hint}</div>
    </div>
  );
}

export function GlobalSettingsTab({ form, onForm, busy, notification, onSave }: GlobalSettingsTabProps) {
  const set = (field: string) => (value: unknown) => onForm((current) => ({ ...current, [field]: value }));
  const takeProfit = form.take_profit;
  const setTakeProfit = (change: Partial<ConfigForm['take_profit']>) =>
    onForm((current) => ({ ...current, take_profit: { ...current.take_profit, ...change } }));
  const timeframe = form.timeframe_mode === 'timeframe';
  const seconds = num(form.timeframe_seconds, 1);
  const autoSell = form.manual_trades_auto_sell_enabled !== false;
  const trailing = form.trailing_stop_enabled === true;

  return (
    <div className="config-tab">
      <h3 className="config-tab-title">Global Trading Parameters</h3>
      <p className="config-tab-subtitle">These settings apply to all trading strategies</p>

      <Field label="Data Processing Mode">
        <div className="config-hint">Choose how the system processes transaction data for OHLCV, indicators (RSI, BOLL, MACD), and charts</div>
        <div className="segmented-control">
          <button type="button" className={timeframe ? 'segment' : 'segment active'} onClick={() => set('timeframe_mode')('live')}>
            Live Mode (tx by tx)
          </button>
          <button type="button" className={timeframe ? 'segment active' : 'segment'} onClick={() => set('timeframe_mode')('timeframe')}>
            Timeframe Mode (OHLCV)
          </button>
        </div>
        <div className="config-hint">
          {timeframe
            ? '📈 Timeframe mode: Transactions are aggregated into OHLCV candles. Charts show candlestick data, indicators calculate on candle close prices.'
            : '📊 Live mode: Each transaction is processed individually. Charts show real-time tick data, indicators calculate on each transaction.'}
        </div>
      </Field>
      {timeframe && (
        <NumberField
          label="Timeframe Duration (seconds)"
          value={seconds}
          parse={timeframeSeconds}
          onValue={set('timeframe_seconds')}
          min={1}
          max={300}
          hint={`Each candle represents ${seconds} ${seconds === 1 ? 'second' : 'seconds'} of trading activity. Common values: 1s (fast), 5s, 15s, 60s (1 min)`}
        />
      )}

      <div className="config-grid">
        <NumberField label="Buy Amount (SOL)" value={num(form.buy_amount_sol, 0)} parse={decimalOr(0)} onValue={set('buy_amount_sol')} step={0.01} min={0.01} hint="Amount of SOL to use per trade" />
        <NumberField label="Max Spread (%)" value={num(form.max_spread_percentage, 10)} parse={decimalOr(10)} onValue={set('max_spread_percentage')} step={1} min={1} max={50} hint="Maximum allowed spread before blocking trade" />
        <NumberField label="Max Trades per Token" value={num(form.max_trades_per_token, 1)} parse={wholeOr(1)} onValue={set('max_trades_per_token')} step={1} min={1} max={10} hint="Maximum simultaneous trades per token" />
        <NumberField label="Max Concurrent Trades" value={num(form.max_concurrent_trades, 1)} parse={wholeOr(1)} onValue={set('max_concurrent_trades')} step={1} min={1} max={50} hint="Total maximum concurrent trades" />
        <NumberField label="Stop Loss (%)" value={num(form.stop_loss_pct, 0)} parse={decimalOr(0)} onValue={set('stop_loss_pct')} step={1} min={1} max={50} hint="Global stop loss percentage" />
      </div>

      <SwitchField label="Buy Once Only" hint="Never buy the same token twice (even after selling)" checked={form.buy_once_only === true} onChange={set('buy_once_only')} />
      <SwitchField
        label="Manual Trades Auto-Sell (Default)"
        icon={autoSell ? <Shield size={16} /> : <ShieldOff size={16} />}
        checked={autoSell}
        onChange={set('manual_trades_auto_sell_enabled')}
        hint={
          <>
            {'🛡️ '}
            <strong>ON</strong> (<Shield size={12} />)
            {': Auto-sell ENABLED on manual trades (respects SL/TP/Trailing). '}
            <strong>OFF</strong> (<ShieldOff size={12} />)
            {': Manual close REQUIRED (auto-sell disabled). Shield button on trades allows per-trade override.'}
          </>
        }
      />

      <h4 className="config-section-title">Risk Management</h4>
      <SwitchField label="Trailing Stop Enabled" hint="Enable trailing stop loss protection" checked={trailing} onChange={set('trailing_stop_enabled')} />
      {trailing && (
        <div className="config-grid">
          <NumberField label="Activation Threshold (%)" value={num(form.min_profit_for_trailing, 0)} parse={decimalOr(0)} onValue={set('min_profit_for_trailing')} step={1} min={1} max={200} hint="Minimum profit % needed to activate trailing stop" />
          <NumberField label="Retrace Trigger (%)" value={num(form.trailing_retrace_pct, 0)} parse={decimalOr(0)} onValue={set('trailing_retrace_pct')} step={1} min={1} max={100} hint="Maximum % drop from peak before exit trigger" />
          <NumberField label="Minimum Protection (%)" value={num(form.min_trailing_protection, 0)} parse={decimalOr(0)} onValue={set('min_trailing_protection')} step={0.5} min={0} max={50} hint="Minimum profit % guaranteed when trailing stop activates" />
        </div>
      )}

      <h4 className="config-section-title">Take Profit Strategy</h4>
      <Field label="Exit Strategy">
        <div className="segmented-control">
          {[
            ['sell_all', 'Sell All'],
            ['partial_steps', 'Partial Steps'],
          ].map(([mode, text]) => (
            <button
              key={mode}
              type="button"
              className={takeProfit.mode === mode ? 'segment active' : 'segment'}
              onClick={() => onForm((current) => ({ ...current, take_profit: withTakeProfitMode(current.take_profit, mode) }))}
            >
              {text}
            </button>
          ))}
        </div>
      </Field>
      {takeProfit.mode === 'sell_all' && (
        <NumberField label="Sell All At (% profit)" value={num(takeProfit.sell_all_at_pct, 0)} parse={decimalOr(0)} onValue={(value) => setTakeProfit({ sell_all_at_pct: value })} step={1} min={1} max={1000} hint="Profit percentage to sell entire position" />
      )}
      {takeProfit.mode === 'partial_steps' && <TakeProfitStepsEditor steps={takeProfit.steps} onSteps={(steps) => setTakeProfit({ steps })} />}

      <NotificationLine notification={notification} />
      <button type="button" className="modern-btn config-save" disabled={busy} onClick={onSave}>
        {busy ? 'Saving...' : 'Save Global Settings'}
      </button>
    </div>
  );
}
