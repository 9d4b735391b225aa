import { Activity, Database } from 'lucide-react';
import logo from '../assets/logo_transparent_200_white_border.png';
import { formatCount } from '../shared/format';
import { useStreamStatus, type StreamStatus } from '../store/streamStatus';
import type { DbStats } from '../store/useQuorvel';
import type { ViewId } from './navigation';
import { NAV_ITEMS, VIEW_TITLES } from './views';

export interface SidebarProps {
  activeView: ViewId;
  onChangeView(view: ViewId): void;
  isInitialized: boolean;
  dbStats: DbStats;
}

// What the data pill says: the stream it is connected to, or what is missing.
export function dataPill(status: StreamStatus): { label: string; tooltip: string; tone: string } {
  const where = `${status.setting} in ${status.settingsFile}`;
  switch (status.state) {
    case 'live':
      return { label: 'Live Data', tooltip: `Connected to real-time data feeds: ${status.address}`, tone: 'live' };
    case 'unconfigured':
      return { label: 'No Token Stream', tooltip: `${status.setting} is empty: set it in ${status.settingsFile}`, tone: 'off' };
    case 'down':
      return { label: 'Stream Disconnected', tooltip: `Not connected to ${status.address} (${where}); retrying`, tone: 'down' };
    case 'unreachable':
      return { label: 'Back End Unreachable', tooltip: 'The page cannot reach the Quorvel back end; retrying', tone: 'down' };
    default:
      return { label: 'Connecting...', tooltip: 'Asking the back end for the token stream', tone: 'off' };
  }
}

function DataPill() {
  const pill = dataPill(useStreamStatus());
  return (
    <div className="sidebar-card sidebar-data-pill" title={pill.tooltip} data-state={pill.tone}>
      <span className={`sidebar-live-dot ${pill.tone}`} />
      <span>{pill.label}</span>
    </div>
  );
}

export function Sidebar({ activeView, onChangeView, isInitialized, dbStats }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <img className="sidebar-logo" src={logo} alt="Quorvel Logo" />
      </div>
      <nav className="sidebar-nav">
        {NAV_ITEMS.map(({ id, icon: Icon, tooltip }) => (
          <button
            key={id}
            type="button"
            className={id === activeView ? 'nav-item active' : 'nav-item'}
            title={tooltip}
            aria-label={tooltip}
            onClick={() => onChangeView(id)}
          >
            <Icon size={22} strokeWidth={1.5} />
            <span className="nav-item-text">{VIEW_TITLES[id]}</span>
          </button>
        ))}
      </nav>
      <div className="sidebar-footer">
        {isInitialized && <DataPill />}
        <div className="sidebar-card" title="Unique tokens tracked">
          <Database size={16} />
          <span className="sidebar-count">{formatCount(dbStats.tokens)}</span>
        </div>
        <div className="sidebar-card" title="Total transactions processed">
          <Activity size={16} />
          <span className="sidebar-count">{formatCount(dbStats.transactions)}</span>
        </div>
      </div>
    </aside>
  );
}
