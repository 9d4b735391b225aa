import { Globe, Settings, Target, TriangleAlert, Zap } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { failureText } from '../../bridge/errors';
import { useBalance } from '../../balance/useBalance';
import { useTradingConfiguration } from '../../config/useTradingConfiguration';
import { LoadingSpinner } from '../../shared/LoadingSpinner';
import { RealTradingAlert } from '../realTrading/RealTradingAlert';
import { OpenTradesDialog } from '../strategy/OpenTradesDialog';
import { StrategySettingsTab } from '../strategy/StrategySettingsTab';
import { useStrategySettings } from '../strategy/useStrategySettings';
import { GlobalSettingsTab } from './GlobalSettingsTab';
import { RiskNotice } from './RiskNotice';
import { TradingModeTab } from './TradingModeTab';
import { useConfigForm } from './useConfigForm';
import { useModeSwitch } from './useModeSwitch';
import { useNotification } from './useNotification';

type Tab = 'global' | 'trading' | 'strategy';

const TABS: { id: Tab; text: string; icon: ReactNode }[] = [
  { id: 'global', text: 'Global Settings', icon: <Globe size={16} /> },
  { id: 'trading', text: 'Trading Mode', icon: <Zap size={16} /> },
  { id: 'strategy', text: 'Strategy Settings', icon: <Target size={16} /> },
];

function Frame({ onClose, children }: { onClose(): void; children: ReactNode }) {
  return (
    <div className="config-modal-overlay" onClick={onClose}>
      <div className="config-modal" role="dialog" aria-label="Trading Configuration" onClick={(event) => event.stopPropagation()}>
        <div className="config-modal-header">
          <h2>
            <Settings size={20} /> Trading Configuration
          </h2>
          <button type="button" className="config-modal-close" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export interface TradingConfigModalProps {
  open: boolean;
  onClose(): void;
}

// The "Trading Configuration" dialog: global settings, trading mode and strategy, saved through
// the trading configuration access.
export function TradingConfigModal({ open, onClose }: TradingConfigModalProps) {
  const configuration = useTradingConfiguration();
  const { mode } = useBalance();
  const { form, held, setForm } = useConfigForm(configuration.globalConfig, mode);
  const [busy, setBusy] = useState(false);
  const [tab, setTab] = useState<Tab>('global');
  const { notification, notify } = useNotification();
  const modeSwitch = useModeSwitch({ configuration, held, setForm, setBusy, notify });
  const strategy = useStrategySettings({ configuration, setBusy, notify });
  const { validation } = modeSwitch;

  if (!open) return null;

  async function saveForm(): Promise<void> {
    setBusy(true);
    try {
      await configuration.updateGlobalConfig(held.current);
      notify('Configuration saved successfully', 'success');
    } catch (failure) {
      notify(`Failed to save configuration: ${failureText(failure)}`, 'error');
    } finally {
      setBusy(false);
    }
  }

  let content: ReactNode;
  if (configuration.error !== null) {
    content = (
      <div className="config-modal-state">
        <TriangleAlert size={24} color="#ef4444" />
        <p>{`Failed to load configuration: ${configuration.error}`}</p>
      </div>
    );
  } else if (configuration.loading || !configuration.isReady) {
    content = (
      <div className="config-modal-state">
        <LoadingSpinner />
        <p>Loading configuration...</p>
      </div>
    );
  } else {
    content = (
      <>
        <div className="config-tabs">
          {TABS.map(({ id, text, icon }) => (
            <button key={id} type="button" className={tab === id ? 'config-tab-button active' : 'config-tab-button'} onClick={() => setTab(id)}>
              {icon} {text}
            </button>
          ))}
        </div>
        <div className="config-modal-body">
          {tab === 'global' && <GlobalSettingsTab form={form} onForm={setForm} busy={busy} notification={notification} onSave={() => void saveForm()} />}
          {tab === 'trading' && (
            <TradingModeTab
              form={form}
              busy={busy}
              modeError={modeSwitch.modeError}
              notification={notification}
              onSimulation={() => void modeSwitch.switchToSimulation()}
              onReal={() => void modeSwitch.switchToReal()}
              onTradingEnabled={(enabled) => void modeSwitch.setTradingEnabled(enabled)}
              onSave={() => void saveForm()}
            />
          )}
          {tab === 'strategy' && (
            <StrategySettingsTab
              activeStrategy={configuration.activeStrategy}
              availableStrategies={configuration.availableStrategies}
              form={strategy.form}
              onForm={strategy.setForm}
              busy={busy}
              notification={notification}
              onChoose={(name) => void strategy.chooseStrategy(name)}
              onSave={() => void strategy.save()}
              onMacdChange={strategy.macdChanged}
            />
          )}
        </div>
        {busy && (
          <div className="config-busy">
            <LoadingSpinner /> <span>Processing...</span>
          </div>
        )}
      </>
    );
  }

  return (
    <>
      <Frame onClose={onClose}>{content}</Frame>
      {validation.showAlert && validation.alertVariant === 'modal' && (
        <RealTradingAlert
          validation={validation.lastValidation}
          onConfigureWallet={validation.handleConfigureWallet}
          onUnlockWallet={modeSwitch.unlockWallet}
          onDismiss={validation.dismissAlert}
        />
      )}
      {modeSwitch.termsShown && <RiskNotice busy={busy} onAccept={() => void modeSwitch.acceptTerms()} onDecline={modeSwitch.declineTerms} />}
      {strategy.pending !== null && (
        <OpenTradesDialog
          count={strategy.openCount}
          strategy={strategy.pending}
          onSwitchOnly={() => void strategy.switchKeepingTrades()}
          onCancel={strategy.cancelSwitch}
        />
      )}
    </>
  );
}
