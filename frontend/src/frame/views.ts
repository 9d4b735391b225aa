import { Activity, Brain, ChartColumn, DollarSign, Radar, Settings, Target, type LucideIcon } from 'lucide-react';
import type { ViewId } from './navigation';

export const VIEW_TITLES: Record<ViewId, string> = {
  dashboard: 'Tokens Radar',
  analysis: 'Live Charts',
  analytics: 'Analytics',
  ai: 'AI Advisor',
  backtesting: 'Backtesting',
  trading: 'Trading',
  settings: 'Settings',
};

export interface NavItem {
  id: ViewId;
  icon: LucideIcon;
  tooltip: string;
}

export const NAV_ITEMS: NavItem[] = [
  { id: 'dashboard', icon: Radar, tooltip: 'Real-time token discovery and tracking' },
  { id: 'analysis', icon: Activity, tooltip: 'Real-time token analysis and live charts' },
  { id: 'analytics', icon: ChartColumn, tooltip: 'Trading performance analysis and insights' },
  { id: 'ai', icon: Brain, tooltip: 'AI-powered trading analysis and recommendations' },
  { id: 'backtesting', icon: Target, tooltip: 'Test strategy parameters and analyze historical performance' },
  { id: 'trading', icon: DollarSign, tooltip: 'Execute trades and manage positions' },
  { id: 'settings', icon: Settings, tooltip: 'Configure application preferences' },
];
