import { Activity, Database } from 'lucide-react';
import logo from '../assets/logo_transparent_200_white_border.png';
import { formatCount } from '../shared/format';
import type { DbStats } from '../store/useQuorvel';
import type { ViewId } from './navigation';
import { NAV_ITEMS, VIEW_TITLES } from './views';

export interface SidebarProps {
  activeView: ViewId;
  onChangeView(view: ViewId): void;
  isInitialized: boolean;
  dbStats: DbStats;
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
        {isInitialized && (
          <div className="sidebar-card" title="Connected to real-time data feeds">
            <span className="sidebar-live-dot" />
            <span>Live Data</span>
          </div>
        )}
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
