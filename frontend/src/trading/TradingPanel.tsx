import { DollarSign } from 'lucide-react';
import { PageCard } from '../shared/PageCard';
import { useViewMount } from '../shared/useViewMount';
import { TradesDashboard } from './TradesDashboard';

// The Trading view. The frame's selected mint is handed in but not used.
export function TradingPanel(_props: { selectedMint: string }) {
  const isMounted = useViewMount('trading');
  if (!isMounted) return null;
  return (
    <PageCard
      title="Trading Panel"
      icon={<DollarSign size={24} color="#64b5f6" />}
      description="Execute trades and manage your trading configuration"
    >
      <section className="trading-section">
        <TradesDashboard />
      </section>
    </PageCard>
  );
}
