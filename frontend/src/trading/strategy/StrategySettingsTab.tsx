import { Settings, Target, TrendingUp } from 'lucide-react';
import type { StrategyParameters } from '../../config/tradingConfiguration';
import { NotificationLine } from '../config/FormParts';
import type { Notification } from '../config/useNotification';
import { MacdConfigPanel } from '../macd/MacdConfigPanel';
import type { MacdPeriods } from '../macd/macdPeriods';
import { ENTRY_THRESHOLD, FILTER_SECTIONS, FILTER_STRATEGIES, NAMED_FORMS } from './namedForms';
import { GeneratedParameterList, StrategySections } from './StrategyFields';
import { capitalized, customOf } from './strategyForm';

export interface StrategySettingsTabProps {
  activeStrategy: string;
  availableStrategies: string[];
  form: StrategyParameters;
  onForm(change: (form: StrategyParameters) => StrategyParameters): void;
  busy: boolean;
  notification: Notification | null;
  onChoose(name: string): void;
  onSave(): void;
  onMacdChange(periods: MacdPeriods): void;
}

function StrategyForm({ name, form, onForm }: { name: string; form: StrategyParameters; onForm: StrategySettingsTabProps['onForm'] }) {
  const named = NAMED_FORMS[name];
  if (named) return <StrategySections sections={named} form={form} onForm={onForm} />;
  const hasCustom = Object.keys(customOf(form)).length > 0;
  return (
    <>
      <StrategySections sections={[{ icon: '', title: '', fields: [ENTRY_THRESHOLD] }]} form={form} onForm={onForm} />
      {hasCustom &&
        (FILTER_STRATEGIES.has(name) ? (
          <StrategySections sections={FILTER_SECTIONS} form={form} onForm={onForm} />
        ) : (
          <GeneratedParameterList form={form} onForm={onForm} />
        ))}
    </>
  );
}

export function StrategySettingsTab(props: StrategySettingsTabProps) {
  const { activeStrategy, availableStrategies, form, onForm, busy, notification, onChoose, onSave, onMacdChange } = props;
  return (
    <div className="config-tab">
      <h3 className="config-tab-title">
        <Target size={18} /> Strategy Configuration
      </h3>
      <p className="config-tab-subtitle">Configure parameters for the active trading strategy</p>
      <div className="config-field">
        <label className="config-label" htmlFor="active-strategy">
          Active Strategy
        </label>
        <select
          id="active-strategy"
          className="modern-select"
          value={activeStrategy}
          disabled={busy}
          onChange={(event) => onChoose(event.target.value)}
        >
          {availableStrategies.map((name) => (
            <option key={name} value={name}>
              {capitalized(name)}
            </option>
          ))}
        </select>
      </div>
      {activeStrategy && (
        <>
          <h4 className="config-section-title">
            <Settings size={16} /> Strategy Parameters
          </h4>
          <StrategyForm name={activeStrategy} form={form} onForm={onForm} />
          {activeStrategy === 'macd_score' && (
            <>
              <h4 className="config-section-title">
                <TrendingUp size={16} /> MACD Configuration
              </h4>
              <MacdConfigPanel onConfigChange={onMacdChange} />
            </>
          )}
          <NotificationLine notification={notification} />
          <button type="button" className="modern-btn config-save" disabled={busy} onClick={onSave}>
            {busy ? 'Saving...' : 'Save Strategy Settings'}
          </button>
        </>
      )}
    </div>
  );
}
