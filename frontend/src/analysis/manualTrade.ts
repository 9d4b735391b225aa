import type { GlobalTradingConfig, TradingConfiguration } from '../config/tradingConfiguration';
import { numberField, type TokenFields } from './tokenFields';

export interface PanelSettings {
  buyAmount: number;
  maxTradesPerToken: number;
  tradingMode: string;
  autoSellEnabled: boolean;
}

export function panelSettings(global: GlobalTradingConfig | null | undefined): PanelSettings {
  return {
    buyAmount: numberField(global?.buy_amount_sol) ?? 0.1,
    maxTradesPerToken: numberField(global?.max_trades_per_token) ?? 1,
    tradingMode: typeof global?.trading_mode === 'string' ? global.trading_mode.toLowerCase() : 'simulation',
    autoSellEnabled: global?.manual_trades_auto_sell_enabled !== false,
  };
}

function ignoresTakeProfit(value: unknown): boolean {
  return value === true || (typeof value === 'string' && value.toLowerCase() === 'true');
}

function percent(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? `${value}%` : '?%';
}

// What take profit a manual buy gets, as the back end decides it: none when
// the active strategy ignores take profit (its parameters, or the first
// strategy's when it has none), else the configured steps or sell-all level.
export function manualTakeProfitText(config: TradingConfiguration | null): string {
  if (!config) return '';
  const active = typeof config.active_strategy === 'string' ? config.active_strategy : '';
  const strategies = config.strategy_configs ?? {};
  const params = strategies[active] ?? Object.values(strategies)[0];
  if (ignoresTakeProfit(params?.custom_params?.ignore_take_profit)) {
    return `Manual buys get no take profit: the active strategy "${active}" ignores it. Stop loss and trailing stop still apply.`;
  }
  const takeProfit = (config.global_config?.take_profit ?? {}) as { mode?: unknown; sell_all_at_pct?: unknown; steps?: unknown };
  if (takeProfit.mode === 'partial_steps') {
    const steps = Array.isArray(takeProfit.steps) ? (takeProfit.steps as { profit_pct?: unknown; sell_percentage?: unknown }[]) : [];
    const list = steps.map((step) => `+${percent(step.profit_pct)} sells ${percent(step.sell_percentage)}`).join(', ');
    return `Manual buys take profit in steps: ${list || 'none configured'}.`;
  }
  if (takeProfit.mode === 'sell_all') return `Manual buys sell all at +${percent(takeProfit.sell_all_at_pct)}.`;
  return 'Manual buys get no take profit.';
}

function randomBase36(length: number): string {
  let text = '';
  while (text.length < length) text += Math.random().toString(36).slice(2);
  return text.slice(0, length);
}

export interface ManualTradeInput {
  mint: string;
  tokenPrice?: number;
  tokenSymbol?: string;
  tokenImage?: string;
  settings: PanelSettings;
  now: number;
}

// The trade that Buy asks the back end to open, in the key order it reads.
export function manualTrade({ mint, tokenPrice, tokenSymbol, tokenImage, settings, now }: ManualTradeInput) {
  const buyPrice = tokenPrice ?? 0;
  return {
    id: `manual-${now}-${randomBase36(9)}`,
    mint,
    symbol: tokenSymbol || 'TOKEN',
    name: tokenSymbol || 'Manual Trade',
    amountSOL: settings.buyAmount,
    buyPrice,
    sellPrice: null,
    openDate: now,
    closeDate: null,
    status: 'open',
    mode: settings.tradingMode,
    signature: null,
    maxChangePct: 0,
    auto: false,
    autoSellForbidden: !settings.autoSellEnabled,
    strategy: 'manual',
    image: tokenImage || null,
    currentPrice: buyPrice,
    changePct: 0,
    pnl: 0,
    realizedPnl: 0,
    effectiveBuyPrice: 0,
    effectiveSellPrice: 0,
    totalFeesSol: 0,
    netPnl: 0,
    takeProfitMode: 'sell_all',
    originalTokenAmount: 0,
    remainingTokenAmount: 0,
    totalSoldSol: 0,
    steps: [],
    isExpanded: false,
    comprehensiveScore: 0,
    macdSignal: null,
    closeReason: null,
    finalChangePct: null,
    finalPnl: null,
    finalMaxChangePct: null,
    buyResponseRaw: null,
    sellResponseRaw: null,
  };
}

export interface OpenPosition extends TokenFields {
  currentPrice: number;
  changePct: number;
  pnl: number;
}

function amountOf(trade: TokenFields): number {
  return numberField(trade.amountSOL) ?? numberField(trade.amount_sol) ?? 0;
}

// A trade valued at the header's price; without both prices it has not moved.
export function valuedTrade(trade: TokenFields, tokenPrice: number | undefined): OpenPosition {
  const price = tokenPrice ?? 0;
  const buy = numberField(trade.buyPrice) ?? numberField(trade.buy_price) ?? 0;
  const changePct = price > 0 && buy > 0 ? ((price - buy) / buy) * 100 : 0;
  const pnl = (amountOf(trade) * changePct) / 100;
  return { ...trade, currentPrice: price, changePct, pnl, current_price: price, change_pct: changePct };
}

export interface PositionStats {
  tradeCount: number;
  totalInvestedSOL: number;
  unrealizedPnL: number;
  currentValueSOL: number;
  unrealizedPnLPct: number;
}

export function positionStats(trades: readonly OpenPosition[]): PositionStats {
  const totalInvestedSOL = trades.reduce((sum, t) => sum + amountOf(t), 0);
  const unrealizedPnL = trades.reduce((sum, t) => sum + (amountOf(t) * t.changePct) / 100, 0);
  return {
    tradeCount: trades.length,
    totalInvestedSOL,
    unrealizedPnL,
    currentValueSOL: totalInvestedSOL + unrealizedPnL,
    unrealizedPnLPct: totalInvestedSOL > 0 ? (unrealizedPnL / totalInvestedSOL) * 100 : 0,
  };
}

export function pnlText({ unrealizedPnL, unrealizedPnLPct }: PositionStats): string {
  const sign = (n: number) => (n >= 0 ? '+' : '');
  return `${sign(unrealizedPnL)}${unrealizedPnL.toFixed(4)} (${sign(unrealizedPnLPct)}${unrealizedPnLPct.toFixed(1)}%)`;
}

// Closes carry no mint: a close belongs to the panel when it names one of its trades or the mint.
export function closeConcernsPanel(payload: TokenFields | null, mint: string, trades: readonly TokenFields[]): boolean {
  if (!payload) return false;
  const id = payload.trade_id;
  if (id !== undefined && trades.some((t) => String(t.id) === String(id))) return true;
  const closed = payload.closed_trade as TokenFields | undefined;
  return payload.mint === mint || closed?.mint === mint;
}
