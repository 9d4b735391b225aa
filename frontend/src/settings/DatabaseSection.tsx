import { Clock, Database, FileText, HardDrive, RefreshCw, Trash2, type LucideIcon } from 'lucide-react';
import { HELIUS } from '../shared/rpcProviders';

export interface Configuration {
  dbPath: string;
  heliusRpcUrl: string;
  configDirPath: string | null;
}

export interface Statistics {
  tokens: number;
  transactions: number;
  dbSize: string;
}

export type DatabaseAction = 'clean' | 'clearTrades' | 'clearAll' | 'refresh' | 'openFolder';

const ACTIONS: { action: DatabaseAction; title: string; description: string; style: string; icon: LucideIcon }[] = [
  { action: 'clean', title: 'Clean Old Data', description: 'Remove inactive/low-score tokens', style: 'secondary', icon: RefreshCw },
  { action: 'clearTrades', title: 'Clear All Trades', description: 'Delete all trades (open & closed)', style: 'danger', icon: Trash2 },
  { action: 'clearAll', title: 'Clear All Data', description: 'Delete all database content', style: 'warning', icon: Trash2 },
  { action: 'refresh', title: 'Refresh', description: 'Reload configuration & stats', style: 'secondary', icon: RefreshCw },
  { action: 'openFolder', title: 'Open Config Folder', description: 'View logs & configuration files', style: 'primary', icon: FileText },
];

export interface DatabaseSectionProps {
  configuration: Configuration;
  statistics: Statistics;
  busy: boolean;
  onHeliusChange(url: string): void;
  onHeliusSave(): void;
  onAction(action: DatabaseAction): void;
}

// The path is shown only: no command moves the database.
export function DatabaseSection({ configuration, statistics, busy, onHeliusChange, onHeliusSave, onAction }: DatabaseSectionProps) {
  const { dbPath, heliusRpcUrl, configDirPath } = configuration;
  const stats = [
    { label: 'Total Tokens', value: statistics.tokens.toLocaleString(), accent: '#22c55e', icon: FileText },
    { label: 'Transactions', value: statistics.transactions.toLocaleString(), accent: '#3b82f6', icon: Clock },
    { label: 'Size', value: statistics.dbSize, accent: '#f59e0b', icon: Database },
  ];
  return (
    <>
      <div className="settings-row">
        <span className="settings-row-label">
          <HardDrive size={16} /> DATABASE PATH
        </span>
        <span className="settings-row-value settings-mono" title={dbPath}>
          {dbPath || 'Not set'}
        </span>
      </div>
      <div className="settings-row">
        <span className="settings-row-label">
          <Database size={16} /> HELIUS RPC URL
        </span>
        <input
          className="settings-row-input settings-mono"
          type="url"
          placeholder={HELIUS.placeholder}
          value={heliusRpcUrl}
          onChange={(event) => onHeliusChange(event.target.value)}
        />
        <button type="button" className="modern-btn" disabled={busy || heliusRpcUrl === ''} onClick={onHeliusSave}>
          Save
        </button>
      </div>
      <div className="settings-row">
        <span className="settings-row-label">
          <FileText size={16} /> CONFIG &amp; LOGS DIRECTORY
        </span>
        <span className="settings-row-value">
          <span className="settings-mono" title={configDirPath ?? undefined}>
            {configDirPath ?? 'Loading...'}
          </span>
          <span className="settings-hint">Contains: logs, database, settings</span>
        </span>
        <button type="button" className="modern-btn modern-btn-outline" disabled={busy} onClick={() => onAction('openFolder')}>
          Open Folder
        </button>
      </div>
      <div className="settings-stats">
        {stats.map(({ label, value, accent, icon: Icon }) => (
          <div key={label} className="settings-stat" style={{ borderColor: accent }}>
            <Icon size={18} color={accent} />
            <span className="settings-stat-label">{label}</span>
            <span className="settings-stat-value" style={{ color: accent }}>
              {value}
            </span>
          </div>
        ))}
      </div>
      <div className="settings-actions">
        {ACTIONS.map(({ action, title, description, style, icon: Icon }) => (
          <button key={action} type="button" className={`settings-action settings-action-${style}`} disabled={busy} onClick={() => onAction(action)}>
            <Icon size={18} />
            <span className="settings-action-title">{title}</span>
            <span className="settings-action-description">{description}</span>
          </button>
        ))}
      </div>
    </>
  );
}
