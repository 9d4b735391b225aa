// The report's look-up tables; every key is compared in lower case.
import {
  Activity,
  ChartColumn,
  DollarSign,
  Funnel,
  Info,
  Settings,
  Shield,
  Target,
  TrendingUp,
  TriangleAlert,
  Zap,
  type LucideIcon,
} from 'lucide-react';

const lower = (value: unknown) => (typeof value === 'string' ? value.toLowerCase() : '');

const CATEGORIES: Record<string, { colour: string; icon: LucideIcon }> = {
  fees: { colour: '#f59e0b', icon: DollarSign },
  execution: { colour: '#8b5cf6', icon: Zap },
  risk_management: { colour: '#ef4444', icon: Shield },
  position_sizing: { colour: '#3b82f6', icon: Target },
  profit_protection: { colour: '#10b981', icon: TrendingUp },
  exit_strategy: { colour: '#f97316', icon: Activity },
  token_filtering: { colour: '#06b6d4', icon: Funnel },
  profit_taking: { colour: '#84cc16', icon: ChartColumn },
};

export function categoryStyle(category: unknown): { colour: string; icon: LucideIcon } {
  return CATEGORIES[lower(category)] ?? { colour: '#6b7280', icon: Settings };
}

const RATINGS: Record<string, string> = {
  excellent: '#00ff88',
  good: '#3b82f6',
  moderate: '#f59e0b',
  poor: '#ef4444',
};

export function ratingColour(rating: unknown): string {
  return RATINGS[lower(rating)] ?? '#9ca3af';
}

const IMPORTANCE: Record<string, { icon: LucideIcon; colour: string }> = {
  critical: { icon: TriangleAlert, colour: '#ef4444' },
  high: { icon: TrendingUp, colour: '#f59e0b' },
  medium: { icon: Info, colour: '#3b82f6' },
  low: { icon: Info, colour: '#9ca3af' },
};

// Any other importance: the information icon and a badge of no colour of its own.
export function importanceStyle(importance: unknown): { icon: LucideIcon; colour: string | null } {
  return IMPORTANCE[lower(importance)] ?? { icon: Info, colour: null };
}

// The complexity badge's style class: "simple", "moderate" or "complex" take their colours.
export function complexityClass(complexity: unknown): string {
  return `complexity-${lower(complexity)}`;
}

export function metricName(name: string, prefix = ''): string {
  return (prefix ? name.split(prefix).join(' ') : name).split('_').join(' ');
}

export function phaseName(name: string): string {
  return name.split('_').join(' ').toUpperCase();
}
