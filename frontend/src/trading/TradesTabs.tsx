import { Settings } from 'lucide-react';
import { ToggleSwitch } from '../shared/ToggleSwitch';
import type { TradesTab } from './TradesTable';

export interface TradesTabsProps {
  activeTab: TradesTab;
  onTab(tab: TradesTab): void;
  openCount: number;
  closedCount: number;
  autoTrading: boolean;
  onToggleAutoTrading(): void;
  onConfigure(): void;
}

export function TradesTabs({ activeTab, onTab, openCount, closedCount, autoTrading, onToggleAutoTrading, onConfigure }: TradesTabsProps) {
  const tab = (id: TradesTab, text: string, count: number) => (
    <button type="button" className={activeTab === id ? 'trades-tab active' : 'trades-tab'} onClick={() => onTab(id)}>
      {text} <span className="trades-tab-count">{count}</span>
    </button>
  );
  return (
    <div className="trades-tabs">
      <div className="trades-tab-buttons">
        {tab('open', 'Active', openCount)}
        {tab('closed', 'Closed', closedCount)}
      </div>
      <div className="trades-tabs-controls">
        <div className="auto-trading">
          <span>Auto Trading</span>
          <span className={autoTrading ? 'auto-trading-badge on' : 'auto-trading-badge off'}>{autoTrading ? 'ON' : 'OFF'}</span>
          <ToggleSwitch id="auto-trading-toggle" label="Toggle auto trading" checked={autoTrading} onChange={onToggleAutoTrading} />
        </div>
        <button type="button" className="trading-config-button" title="Trading Configuration" aria-label="Trading Configuration" onClick={onConfigure}>
          <Settings size={24} color="#00ff88" />
        </button>
      </div>
    </div>
  );
}
