import { ChartColumn } from 'lucide-react';
import { memo } from 'react';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import type { PriceMap } from './priceMap';
import { TradeRow } from './row/TradeRow';
import { CLOSED_HEADERS, OPEN_HEADERS } from './tradeColumns';
import type { Trade } from './tradeLists';

export type TradesTab = 'open' | 'closed';

export interface TradesTableProps {
  trades: Trade[];
  activeTab: TradesTab;
  loading: boolean;
  onClose(trade: Trade): void;
  onDelete(id: unknown): void;
  priceMap: PriceMap;
  busyIds: ReadonlySet<string>;
}

function TradesTableView({ trades, activeTab, loading, onClose, onDelete, priceMap, busyIds }: TradesTableProps) {
  if (trades.length === 0) {
    if (loading) {
      return (
        <div className="trades-empty">
          <LoadingSpinner />
          <p>Loading trades...</p>
        </div>
      );
    }
    return (
      <div className="trades-empty">
        <ChartColumn size={48} />
        <p className="trades-empty-title">No trades found</p>
        <p className="trades-empty-subtitle">
          {activeTab === 'open' ? 'Start trading to see your active trades here' : 'No closed trades yet'}
        </p>
      </div>
    );
  }
  const open = activeTab === 'open';
  return (
    <div className="trades-table-wrapper">
      <table className="trades-table">
        <thead>
          <tr>
            {(open ? OPEN_HEADERS : CLOSED_HEADERS).map((header) => (
              <th key={header}>{header}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {trades.map((trade) => (
            <TradeRow
              key={String(trade.id)}
              trade={trade}
              isOpenTrade={open}
              onClose={onClose}
              onDelete={onDelete}
              priceMap={priceMap}
              busy={busyIds.has(String(trade.id))}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}

export const TradesTable = memo(TradesTableView);
