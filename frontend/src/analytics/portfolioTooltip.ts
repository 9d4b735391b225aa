// The tooltip of one portfolio point: the trade behind it, its exit reason,
// duration and figures, as markup in which every outside text is escaped.
import { signOf } from './figures';
import { toMillis, type ChartPoint } from './portfolioState';

export interface ClosedTrade {
  id?: string;
  pnl?: number;
  amountSOL?: number;
  symbol?: string;
  name?: string;
  image?: string;
  token_image_url?: string;
  mint?: string;
  close_reason?: string;
  take_profit_mode?: string;
  auto?: boolean;
  strategy?: string;
  openDate?: number;
  closeDate?: number;
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

const REASON_ICONS: [string[], string][] = [
  [['stop loss', 'stop_loss'], '🛑'],
  [['take profit', 'take_profit'], '🎯'],
  [['trailing'], '📈'],
  [['strategy'], ' '],
  [['manual'], '👤'],
];

export function exitReason(trade: ClosedTrade | undefined, profit: number): { reason: string; icon: string } {
  if (!trade) return { reason: 'Manual Close', icon: '🔴' };
  if (trade.close_reason) {
    const lower = trade.close_reason.toLowerCase();
    const icon = REASON_ICONS.find(([words]) => words.some((w) => lower.includes(w)))?.[1] ?? '🤖';
    return { reason: trade.close_reason, icon };
  }
  let result = { reason: 'Manual Close', icon: '🔴' };
  if (trade.take_profit_mode === 'partial_steps') result = { reason: 'Take Profit Steps', icon: '🎯' };
  else if (trade.auto) result = profit > 0 ? { reason: 'Take Profit Hit', icon: '🎯' } : { reason: 'Stop Loss Hit', icon: '🛑' };
  if (trade.strategy) result = { reason: `Strategy Exit (${trade.strategy})`, icon: '🔄' };
  return result;
}

export function formatDuration(openDate: number | undefined, closeDate: number | undefined): string | null {
  if (typeof openDate !== 'number' || typeof closeDate !== 'number' || !openDate || !closeDate) return null;
  const ms = toMillis(closeDate) - toMillis(openDate);
  const minutes = Math.floor(ms / 60_000);
  const hours = Math.floor(minutes / 60);
  if (hours > 0) return `${hours}h ${minutes % 60}m`;
  if (minutes > 0) return `${minutes}m`;
  return `${Math.floor(ms / 1000)}s`;
}

export function pointDate(timestamp: number): { date: string; time: string } {
  const when = new Date(timestamp);
  if (Number.isNaN(when.getTime())) return { date: 'Invalid Date', time: 'Invalid Time' };
  return {
    date: when.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' }),
    time: when.toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit', hour12: true }),
  };
}

function shortName(name: string): string {
  return name.length > 25 ? `${name.slice(0, 25)}...` : name;
}

function colourOf(value: number): string {
  return value >= 0 ? '#10B981' : '#EF4444';
}

export function tooltipMarkup(
  point: ChartPoint,
  change: number,
  trades: ClosedTrade[],
  formatSOL: (value: number) => string,
): string {
  const trade = point.trade_id === undefined ? undefined : trades.find((t) => t.id === point.trade_id);
  const profit = trade?.pnl ?? point.trade_pnl ?? 0;
  const cumulative = point.cumulative_pnl ?? 0;
  const symbol = point.token_symbol || trade?.symbol || 'Unknown';
  const name = point.token_name || trade?.name || 'Unknown Token';
  const image = point.token_image || trade?.image || trade?.token_image_url || '';
  const mint = point.mint_address || trade?.mint || '';
  const id = point.trade_id || trade?.id || '';
  const { date, time } = pointDate(point.timestamp);
  const { reason, icon } = exitReason(trade, profit);
  const duration = trade ? formatDuration(trade.openDate, trade.closeDate) : null;
  const percent = trade && (trade.amountSOL ?? 0) > 0 ? ((profit / trade.amountSOL!) * 100).toFixed(1) : '0.0';
  const profitColour = colourOf(profit);
  const changeColour = colourOf(change);

  const header = mint
    ? `<div class="pt-header">` +
      (image
        ? `<img class="pt-image" src="${escapeHtml(image)}" alt="">`
        : `<div class="pt-image-placeholder">🪙</div>`) +
      `<div class="pt-token"><div class="pt-symbol">${escapeHtml(symbol)}</div>` +
      `<div class="pt-name">${escapeHtml(shortName(name))}</div></div>` +
      `<div class="pt-profit" style="color:${profitColour}">` +
      `<div class="pt-profit-pct">${signOf(profit)}${percent}%</div>` +
      `<div class="pt-profit-sol">${signOf(profit)}${formatSOL(profit)} SOL</div></div>` +
      `<div class="pt-when">${date} • ${time}</div></div>`
    : '';

  const boxes =
    `<div class="pt-boxes">` +
    `<div class="pt-box pt-box-portfolio"><div class="pt-box-label">Portfolio</div>` +
    `<div class="pt-box-value">${formatSOL(point.value)} SOL</div></div>` +
    `<div class="pt-box ${change >= 0 ? 'pt-box-gain' : 'pt-box-loss'}"><div class="pt-box-label">Change</div>` +
    `<div class="pt-box-value" style="color:${changeColour}">${signOf(change)}${formatSOL(change)} SOL</div></div>` +
    `<div class="pt-box"><div class="pt-box-label">Total P&amp;L</div>` +
    `<div class="pt-box-value" style="color:${profitColour}">${formatSOL(cumulative)} SOL</div></div></div>`;

  const reasonRow =
    `<div class="pt-reason"><span class="pt-reason-icon">${icon}</span>` +
    `<div class="pt-reason-text"><div>${escapeHtml(reason)}</div>` +
    (duration ? `<div class="pt-duration">Duration: ${duration}</div>` : '') +
    `</div>` +
    (id ? `<span class="pt-id">ID: ${escapeHtml(id.slice(0, 8))}...</span>` : '') +
    `</div>`;

  return `<div class="portfolio-tooltip">${header}${boxes}${reasonRow}</div>`;
}
