import { Brain, CircleCheck, Database, Info, Key, Settings as SettingsIcon, TriangleAlert } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import { refusedForBrowser } from '../shared/openExternal';
import { PageCard } from '../shared/PageCard';
import { useViewMount } from '../shared/useViewMount';
import { AiKeyCards } from './AiKeyCards';
import { CleanOldDataBody, ClearAllDataBody, ClearTradesBody } from './confirmationBodies';
import { ConfirmationModal, type ConfirmationType } from '../shared/ConfirmationModal';
import { DatabaseSection, type Configuration, type DatabaseAction, type Statistics } from './DatabaseSection';
import { SecurePrivateKeyManagement } from './SecurePrivateKeyManagement';
import { TelegramSettings } from './TelegramSettings';
import { useAiKeys } from './useAiKeys';
import { usePageMessage, type MessageType } from './usePageMessage';

interface Confirmation {
  isOpen: boolean;
  title: string;
  message: ReactNode;
  confirmText: string;
  type: ConfirmationType;
  onConfirm: () => Promise<void>;
}

const CLOSED: Confirmation = { isOpen: false, title: '', message: '', confirmText: '', type: 'warning', onConfirm: async () => {} };

const FALLBACK_CONFIGURATION: Configuration = { dbPath: './quorvel-data/quorvel.db', heliusRpcUrl: '', configDirPath: 'Unable to determine' };

const CLEAN_OLD_DATA = { maxRetentionHours: 168, maxTokens: 1000, minTransactions: 5, minAgeHours: 24 };

const MESSAGE_ICONS: Record<MessageType, typeof CircleCheck> = { success: CircleCheck, error: TriangleAlert, warning: Info, info: Info };

function Section({ icon, title, line, children }: { icon?: ReactNode; title?: string; line?: string; children: ReactNode }) {
  return (
    <div className="settings-section">
      {title && (
        <div className="settings-section-header">
          <h3>
            {icon}
            {title}
          </h3>
          {line && <p>{line}</p>}
        </div>
      )}
      {children}
    </div>
  );
}

export function Settings() {
  const mounted = useViewMount('settings');
  const [configuration, setConfiguration] = useState<Configuration>({ dbPath: '', heliusRpcUrl: '', configDirPath: null });
  const [statistics, setStatistics] = useState<Statistics>({ tokens: 0, transactions: 0, dbSize: '0 MB' });
  const [busy, setBusy] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation>(CLOSED);
  const { message, show } = usePageMessage();
  const ai = useAiKeys(setBusy);
  const loadAiKeys = ai.load;

  const loadConfiguration = useCallback(async () => {
    try {
      const config = await invoke<{ db_path?: string; helius_rpc?: string }>('get_current_config');
      setConfiguration((c) => ({ ...c, dbPath: config?.db_path ?? '', heliusRpcUrl: config?.helius_rpc ?? '' }));
    } catch {
      setConfiguration(FALLBACK_CONFIGURATION);
      show('warning', 'Could not load configuration from backend. Using defaults.');
      return;
    }
    try {
      const dir = await invoke<string>('get_config_directory_path');
      setConfiguration((c) => ({ ...c, configDirPath: String(dir) }));
    } catch (failure) {
      console.error('Failed to get config directory path:', failure);
      setConfiguration((c) => ({ ...c, configDirPath: 'Unable to determine' }));
    }
  }, [show]);

  const loadStatistics = useCallback(async () => {
    try {
      const stats = await invoke<{ tokens?: number; transactions?: number; db_size?: string }>('get_database_stats_detailed');
      setStatistics({ tokens: stats?.tokens ?? 0, transactions: stats?.transactions ?? 0, dbSize: stats?.db_size ?? 'Unknown' });
    } catch {
      setStatistics({ tokens: 0, transactions: 0, dbSize: 'Unknown' });
      show('error', 'Could not load database statistics from backend.');
    }
  }, [show]);

  // Every visit reads everything again, the three loads side by side.
  useEffect(() => {
    if (!mounted) return;
    void loadConfiguration();
    void loadStatistics();
    void loadAiKeys();
  }, [mounted, loadConfiguration, loadStatistics, loadAiKeys]);

  // A confirmed action: busy while it runs, a message when it ends, the counts again after a success.
  const confirmedAction = (command: string, args: Record<string, unknown>, success: (answer: unknown) => string, failed: string) => async () => {
    setBusy(true);
    try {
      const answer = await invoke(command, args);
      show('success', success(answer));
      void loadStatistics();
    } catch (failure) {
      show('error', `${failed}${failureText(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const ask = (next: Omit<Confirmation, 'isOpen'>) => setConfirmation({ ...next, isOpen: true });

  const onAction = (action: DatabaseAction) => {
    switch (action) {
      case 'clean':
        return ask({
          title: 'Clean Old Data',
          type: 'warning',
          confirmText: 'Clean Data',
          message: <CleanOldDataBody />,
          onConfirm: confirmedAction(
            'clean_old_data',
            CLEAN_OLD_DATA,
            (answer) => {
              const removed = (answer ?? {}) as { removed_tokens?: number; removed_transactions?: number };
              return `Cleaned old data: ${removed.removed_tokens ?? 0} tokens, ${removed.removed_transactions ?? 0} transactions`;
            },
            'Failed to clean old data: ',
          ),
        });
      case 'clearTrades':
        return ask({
          title: 'Clear All Trades',
          type: 'warning',
          confirmText: 'Delete All Trades',
          message: <ClearTradesBody />,
          onConfirm: confirmedAction('clear_trades', {}, () => 'All trades cleared successfully (open & closed)', 'Failed to clear trades: '),
        });
      case 'clearAll':
        return ask({
          title: 'Clear All Data',
          type: 'danger',
          confirmText: 'Delete Everything',
          message: <ClearAllDataBody />,
          onConfirm: confirmedAction(
            'clear_all_database_data',
            {},
            () => 'All database data cleared successfully',
            'Failed to clear database data: ',
          ),
        });
      case 'refresh':
        void loadConfiguration();
        void loadStatistics();
        return;
      case 'openFolder':
        invoke('open_config_directory').then(
          () => show('success', 'Config directory opened in file manager'),
          (failure) => {
            if (!refusedForBrowser(failure)) return show('error', `Failed to open config directory: ${failureText(failure)}`);
            return invoke<string>('get_config_directory_path').then(
              (folder) => show('info', `A folder cannot be opened from the browser. The config folder is ${folder}`, false),
              () => show('error', `Failed to open config directory: ${failureText(failure)}`),
            );
          },
        );
    }
  };

  // The Helius endpoint is saved where balance checks read it; its messages stay until replaced.
  const saveHelius = async () => {
    setBusy(true);
    try {
      await invoke('update_rpc_settings', { heliusRpc: configuration.heliusRpcUrl, quicknodeRpc: '' });
      show('success', 'Helius RPC URL saved successfully', false);
    } catch (failure) {
      show('error', `Failed to save RPC URL: ${failureText(failure)}`, false);
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    await confirmation.onConfirm();
    setConfirmation(CLOSED);
  };

  if (!mounted) return <div className="settings-loading">Loading page...</div>;

  const MessageIcon = message ? MESSAGE_ICONS[message.type] : null;
  return (
    <PageCard title="Settings" icon={<SettingsIcon size={24} />} description="Manage your Quorvel configuration and database">
      {message && MessageIcon && (
        <div className={`settings-message ${message.type}`} role="status">
          <MessageIcon size={18} />
          <span>{message.text}</span>
        </div>
      )}
      <Section icon={<Key size={20} />} title="Balance & Private Key Management" line="Configure your Solana private key and balance system for trading">
        <SecurePrivateKeyManagement />
      </Section>
      <Section icon={<Database size={20} />} title="Database Management" line="Manage your token data and database settings">
        <DatabaseSection
          configuration={configuration}
          statistics={statistics}
          busy={busy}
          onHeliusChange={(url) => setConfiguration((c) => ({ ...c, heliusRpcUrl: url }))}
          onHeliusSave={() => void saveHelius()}
          onAction={onAction}
        />
      </Section>
      <Section>
        <TelegramSettings />
      </Section>
      <Section icon={<Brain size={20} />} title="AI Services Configuration" line="Configure API keys for AI trading advisors and analysis">
        <AiKeyCards ai={ai} busy={busy} />
      </Section>
      {busy && createPortal(<div className="settings-busy">Loading...</div>, document.body)}
      <ConfirmationModal
        isOpen={confirmation.isOpen}
        onClose={() => setConfirmation(CLOSED)}
        onConfirm={() => void confirm()}
        title={confirmation.title}
        message={confirmation.message}
        confirmText={confirmation.confirmText}
        type={confirmation.type}
        loading={busy}
      />
    </PageCard>
  );
}
