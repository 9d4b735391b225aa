import { fireEvent, render, screen } from '@testing-library/react';
import { DollarSign, Funnel, Info, Settings, Shield, TrendingUp, TriangleAlert } from 'lucide-react';
import { describe, expect, it } from 'vitest';
import { AIAnalysisVisual } from '../../src/ai/AIAnalysisVisual';
import { categoryStyle, importanceStyle, metricName, phaseName, ratingColour } from '../../src/ai/reportTables';

const FULL = {
  performance_summary: {
    overall_rating: 'Good',
    confidence_level: 82,
    key_strengths: ['Tight stops'],
    main_weaknesses: ['Late exits'],
  },
  strategy_analysis: {
    global_parameters: [
      { parameter: 'stop_loss_percent', category: 'RISK_MANAGEMENT', current_value: 20, recommended_value: 15, reason: 'Losses run', expected_improvement: '+5% win rate' },
      { parameter: 'odd', category: 'mystery', current_value: 'x', recommended_value: 'y' },
    ],
    strategy_parameters: [{ parameter: 'rsi_period', strategy_name: 'momentum', current_value: 14, recommended_value: 9 }],
  },
  token_filtering: { selection_criteria: [{ criterion: 'min_holders', current_value: 10, recommended_value: 50 }] },
  trading_execution: { execution_parameters: [{ parameter: 'slippage_bps', current_value: 500, recommended_value: 300 }] },
  token_metrics: {
    key_indicators: [
      { metric: 'holders', importance: 'Critical', recommended_range: '> 50', reason: 'Rugs have few' },
      { metric: 'volume', importance: 'Low', recommended_range: 'any', reason: '' },
    ],
  },
  comprehensive_report: {
    executive_summary: { current_performance_grade: 'C+', optimization_potential: 'High', expected_improvement_timeline: '2 weeks', priority_level: 'Urgent' },
    impact_analysis: { current_metrics: { win_rate: '40%' }, projected_metrics_after_changes: { projected_win_rate: '55%' } },
    implementation_roadmap: { phase_1_immediate: { timeframe: '1 day', actions: ['Lower stop'], expected_impact: 'Fewer losses', complexity: 'Simple' } },
    financial_projections: { current_monthly_performance: { net_pnl: '-1 SOL' }, projected_monthly_performance: { estimated_net_pnl: '+2 SOL' } },
  },
};

const section = (title: string) => screen.getByText(title).closest('.report-section') as HTMLElement;
const header = (title: string) => section(title).querySelector('.report-section-header') as HTMLElement;

describe('report look-up tables', () => {
  it.each([
    ['Good', '#3b82f6'],
    ['excellent', '#00ff88'],
    ['POOR', '#ef4444'],
    ['B+', '#9ca3af'],
    [undefined, '#9ca3af'],
  ])('rating %s is drawn in %s', (rating, colour) => {
    expect(ratingColour(rating)).toBe(colour);
  });

  it.each([
    ['RISK_MANAGEMENT', '#ef4444', Shield],
    ['fees', '#f59e0b', DollarSign],
    ['Token_Filtering', '#06b6d4', Funnel],
    ['mystery', '#6b7280', Settings],
    [undefined, '#6b7280', Settings],
  ])('category %s is %s', (category, colour, icon) => {
    const style = categoryStyle(category);
    expect(style.colour).toBe(colour);
    expect(style.icon).toBe(icon);
  });

  it.each([
    ['Critical', TriangleAlert, '#ef4444'],
    ['high', TrendingUp, '#f59e0b'],
    ['Medium', Info, '#3b82f6'],
    ['Low', Info, '#9ca3af'],
    ['vital', Info, null],
  ])('importance %s: its icon and badge %s', (importance, icon, colour) => {
    const style = importanceStyle(importance);
    expect(style.icon).toBe(icon);
    expect(style.colour).toBe(colour);
  });

  it('names metrics and phases', () => {
    expect(phaseName('phase_1_immediate')).toBe('PHASE 1 IMMEDIATE');
    expect(metricName('projected_win_rate', 'projected_')).toBe(' win rate');
    expect(metricName('estimated_net_pnl', 'estimated_')).toBe(' net pnl');
    expect(metricName('avg_trade_pnl')).toBe('avg trade pnl');
  });
});

describe('AIAnalysisVisual', () => {
  it('draws every section it is given, the report closed at first', () => {
    render(<AIAnalysisVisual analysis={FULL} />);
    const titles = [...document.querySelectorAll('.report-section-title')].map((e) => e.textContent);
    expect(titles).toEqual([
      'Performance Summary',
      'Global Parameter Recommendations',
      'Strategy Parameter Recommendations',
      'Token Selection Criteria',
      'Trading Execution Parameters',
      'Key Token Metrics',
      'Comprehensive Analysis Report',
    ]);
    expect(screen.getByText('82% Confidence')).toBeTruthy();
    expect((document.querySelector('.report-rating') as HTMLElement).style.background).toBe('rgb(59, 130, 246)');
    expect(section('Global Parameter Recommendations').querySelector('.report-section-count')?.textContent).toBe('2 parameters');
    expect(section('Token Selection Criteria').querySelector('.report-section-count')?.textContent).toBe('1 criteria');
    const card = screen.getByText('stop_loss_percent').closest('.report-card')!;
    expect(card.querySelector('.report-compare')?.textContent).toBe('Current: 20→Recommended: 15');
    expect((card.querySelector('.report-badge') as HTMLElement).style.background).toBe('rgb(239, 68, 68)');
    expect(card.querySelector('svg.lucide-shield')).not.toBeNull();
    expect(screen.getByText('odd').closest('.report-card')!.querySelector('svg.lucide-settings')).not.toBeNull();
    const critical = screen.getByText('holders').closest('.report-card')!;
    expect(critical.querySelector('svg.lucide-triangle-alert')).not.toBeNull();
    // Key Token Metrics has no toggle.
    expect(section('Key Token Metrics').querySelector('button')).toBeNull();
    expect(screen.queryByText('Executive Summary')).toBeNull();
  });

  it('opens the comprehensive report with its named rows', () => {
    render(<AIAnalysisVisual analysis={FULL} />);
    fireEvent.click(header('Comprehensive Analysis Report'));
    expect(screen.getByText('PHASE 1 IMMEDIATE')).toBeTruthy();
    expect(screen.getByText('Expected Impact: Fewer losses')).toBeTruthy();
    expect(screen.getByText('Simple').className).toBe('report-badge complexity-simple');
    const rows = [...document.querySelectorAll('.report-metric-row')].map((r) => r.textContent);
    expect(rows).toEqual(['win rate:40%', ' win rate:55%', 'net pnl:-1 SOL', ' net pnl:+2 SOL']);
  });

  it('keeps a closed section\'s header with a downward chevron', () => {
    render(<AIAnalysisVisual analysis={FULL} />);
    expect(header('Performance Summary').querySelector('svg.lucide-chevron-up')).not.toBeNull();
    fireEvent.click(header('Performance Summary'));
    expect(screen.queryByText('Tight stops')).toBeNull();
    expect(header('Performance Summary').querySelector('svg.lucide-chevron-down')).not.toBeNull();
  });

  it.each([
    ['performance_summary only', { performance_summary: { overall_rating: 'B+', confidence_level: 1 } }, ['Performance Summary']],
    ['an empty global_parameters list', { strategy_analysis: { global_parameters: [] } }, ['Global Parameter Recommendations']],
  ])('draws nothing else for %s', (_, analysis, titles) => {
    render(<AIAnalysisVisual analysis={analysis} />);
    expect([...document.querySelectorAll('.report-section-title')].map((e) => e.textContent)).toEqual(titles);
    expect(document.querySelectorAll('.report-card')).toHaveLength(0);
  });

  it('shows the count 0 for an empty list and no actions box without immediate_actions', () => {
    render(<AIAnalysisVisual analysis={{ ...FULL, strategy_analysis: { global_parameters: [] } }} />);
    expect(section('Global Parameter Recommendations').querySelector('.report-section-count')?.textContent).toBe('0 parameters');
    expect(screen.queryByText('Immediate Actions')).toBeNull();
  });

  it('draws outside texts as text, never as markup', () => {
    render(<AIAnalysisVisual analysis={{ performance_summary: { overall_rating: '<img src=x onerror=alert(1)>', key_strengths: ['<b>bold</b>'] } }} />);
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('b')).toBeNull();
    expect(screen.getByText('<b>bold</b>')).toBeTruthy();
  });
});
