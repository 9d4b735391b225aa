import { memo, useMemo, useState } from 'react';
import { BalanceAnalytics } from '../analytics/BalanceAnalytics';
import { useTradingConfiguration } from '../config/useTradingConfiguration';
import { ConfirmationModal } from '../shared/ConfirmationModal';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import { TradingConfigModal } from './config/TradingConfigModal';
import { usePriceMap } from './priceMap';
import { PAGE_SIZE, isActiveStatus, totalPages, type Trade } from './tradeLists';
import { TradesPagination } from './TradesPagination';
import { TradesTable, type TradesTab } from './TradesTable';
import { TradesTabs } from './TradesTabs';
import { useTradeLists } from './useTradeLists';

// Drawn once: nothing the dashboard changes concerns the balance cards.
const BalanceSection = memo(function BalanceSection() {
  return (
    <div className="trading-balance-section">
      <BalanceAnalytics />
    </div>
  );
});

function deleteQuestion(trade: Trade | null): string {
  const label = typeof trade?.symbol === 'string' && trade.symbol !== '' ? trade.symbol : 'this token';
  return `Delete the closed trade of ${label}? It leaves the trade history, the win rate and the balance figures, and cannot be undone.`;
}

export function TradesDashboard() {
  const lists = useTradeLists();
  const openMints = useMemo(
    () => [...new Set(lists.openTrades.flatMap((t) => (typeof t.mint === 'string' ? [t.mint] : [])))],
    [lists.openTrades],
  );
  const priceMap = usePriceMap(openMints);
  const { isAutoTradingEnabled, toggleAutoTrading } = useTradingConfiguration();
  const [activeTab, setActiveTab] = useState<TradesTab>('open');
  const [configOpen, setConfigOpen] = useState(false);
  // A delete rewrites the history the figures come from: it is asked first.
  const [deleting, setDeleting] = useState<Trade | null>(null);

  const activeList = useMemo(() => lists.openTrades.filter((t) => isActiveStatus(t.status)), [lists.openTrades]);

  if (lists.loading) {
    return (
      <div className="trades-loading">
        <LoadingSpinner />
        <p>Loading trades...</p>
      </div>
    );
  }

  const closedTab = activeTab === 'closed';
  return (
    <div className="trades-dashboard">
      <BalanceSection />
      <TradesTabs
        activeTab={activeTab}
        onTab={setActiveTab}
        openCount={lists.openTrades.length}
        closedCount={lists.closedCount}
        autoTrading={isAutoTradingEnabled}
        // A failed toggle reloads the stored value, which the switch then shows.
        onToggleAutoTrading={() => void toggleAutoTrading().catch(() => undefined)}
        onConfigure={() => setConfigOpen(true)}
      />
      <TradesTable
        trades={closedTab ? lists.closedPage : activeList}
        activeTab={activeTab}
        loading={closedTab && lists.pageLoading}
        onClose={lists.closeTrade}
        onDelete={(id) => setDeleting(lists.closedPage.find((t) => t.id === id) ?? { id })}
        priceMap={priceMap}
        busyIds={lists.busyIds}
      />
      {closedTab && lists.closedCount > 0 && (
        <TradesPagination
          currentPage={lists.currentPage}
          totalPages={totalPages(lists.closedCount)}
          totalCount={lists.closedCount}
          pageSize={PAGE_SIZE}
          onPage={(page) => void lists.loadPage(page)}
          loading={lists.pageLoading}
        />
      )}
      {configOpen && <TradingConfigModal open onClose={() => setConfigOpen(false)} />}
      <ConfirmationModal
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => {
          const id = deleting?.id;
          setDeleting(null);
          void lists.deleteTrade(id);
        }}
        title="Delete Trade"
        message={deleteQuestion(deleting)}
        confirmText="Delete Trade"
        type="danger"
      />
    </div>
  );
}
