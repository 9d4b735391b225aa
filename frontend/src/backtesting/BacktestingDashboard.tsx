import { Target } from 'lucide-react';
import { PageCard } from '../shared/PageCard';
import { ManualBacktest } from './ManualBacktest';

export function BacktestingDashboard() {
  return (
    <div className="backtesting-dashboard">
      <PageCard
        title="Manual Backtesting"
        icon={<Target size={24} color="#64b5f6" />}
        description="Test strategy parameters and analyze historical performance"
      >
        <ManualBacktest />
      </PageCard>
    </div>
  );
}
