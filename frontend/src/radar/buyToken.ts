import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import type { TradingConfiguration } from '../config/tradingConfiguration';
import { NAVIGATION_REQUEST } from '../frame/navigation';
import type { RadarRow } from '../store/rows';

const DEFAULT_AMOUNT_SOL = 0.05;

function orElse<T>(value: unknown, fallback: T, kind: 'string' | 'number'): T {
  return typeof value === kind ? (value as T) : fallback;
}

// The manual trade that one click on Buy opens, in the key order the back end reads.
export function manualTradeRecord(row: RadarRow, configuration: TradingConfiguration | null, now: number) {
  const global = configuration?.global_config ?? {};
  const price = orElse(row.current_price, 0, 'number');
  return {
    id: `${row.mint}_${now}`,
    mint: row.mint,
    symbol: orElse(row.symbol, 'TOKEN', 'string'),
    name: orElse(row.name, 'Unknown Token', 'string'),
    amountSOL: orElse(global.buy_amount_sol, DEFAULT_AMOUNT_SOL, 'number'),
    buyPrice: price,
    sellPrice: null,
    openDate: now,
    closeDate: null,
    status: 'open',
    mode: orElse(global.trading_mode, 'simulation', 'string'),
    signature: null,
    maxChangePct: 0,
    auto: false,
    autoSellForbidden: global.manual_trades_auto_sell_enabled === false,
    strategy: orElse(configuration?.active_strategy, 'conservative', 'string'),
    image: orElse<string | null>(row.image, null, 'string'),
    currentPrice: price,
    changePct: 0,
    pnl: 0,
  };
}

// Mints whose buy has not answered yet. Kept outside the row, which a redraw of
// the list or a return to the radar replaces: in real mode a second click
// would be a second swap.
const buying = new Set<string>();
const buyingListeners = new Set<() => void>();

function setBuying(mint: string, busy: boolean) {
  if (busy) buying.add(mint);
  else buying.delete(mint);
  buyingListeners.forEach((listener) => listener());
}

export function isBuying(mint: string): boolean {
  return buying.has(mint);
}

export function subscribeBuying(listener: () => void): () => void {
  buyingListeners.add(listener);
  return () => buyingListeners.delete(listener);
}

// Opens the trade and shows it in the Trading view; a refusal is shown as a blocking alert.
export async function buyToken(row: RadarRow, now: () => number = Date.now): Promise<void> {
  if (buying.has(row.mint)) return;
  setBuying(row.mint, true);
  try {
    const configuration = await invoke<TradingConfiguration | null>('get_trading_configuration');
    await invoke('open_manual_trade', { trade: manualTradeRecord(row, configuration, now()) });
  } catch (failure) {
    console.error('Simulation trade execution failed:', failure);
    window.alert(`Failed to execute buy simulation trade: ${failureText(failure)}`);
    return;
  } finally {
    setBuying(row.mint, false);
  }
  window.dispatchEvent(new CustomEvent(NAVIGATION_REQUEST, { detail: { view: 'trading', mint: row.mint } }));
}
