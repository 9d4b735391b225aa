import { ChartColumn } from 'lucide-react';
import { PageCard } from '../shared/PageCard';
import { AnalyticsDashboard } from './AnalyticsDashboard';
import { BalanceAnalytics } from './BalanceAnalytics';

export function AnalyticsView() {
  return (
    <PageCard
      title="Trading Analytics"
      icon={<ChartColumn size={24} color="#64b5f6" />}
      description="Comprehensive trading performance analysis and AI-powered insights"
    >
      <BalanceAnalytics />
      <AnalyticsDashboard />
    </PageCard>
  );
}
