import { memo, useEffect } from 'react';
import { invoke } from '../bridge';
import { useViewMount } from '../shared/useViewMount';
import { TokensRadarList } from './TokensRadarList';

export const INITIALIZE_RADAR_DELAY_MS = 500;

export interface DashboardProps {
  onSelectToken(mint: string): void;
}

function DashboardView({ onSelectToken }: DashboardProps) {
  const isMounted = useViewMount('dashboard');

  useEffect(() => {
    invoke('set_dashboard_active_state', { active: true }).catch(() => undefined);
    const timer = setTimeout(() => {
      invoke('initialize_radar').catch(() => undefined);
    }, INITIALIZE_RADAR_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  if (!isMounted) return <div className="view-placeholder">Loading...</div>;
  return <TokensRadarList onSelectToken={onSelectToken} />;
}

// The Tokens Radar view.
export const Dashboard = memo(DashboardView);
