import { AtSign, Globe, MessageCircle, type LucideIcon } from 'lucide-react';
import { memo, useEffect, useRef, useState, type ReactNode, type SyntheticEvent } from 'react';
import { invoke, listen } from '../bridge';
import { usePageClock } from '../shared/clock';
import { formatCompact, formatLiquidity, formatSolPrice } from '../shared/format';
import { ageSince, lastTradeSince } from '../shared/tokenTimes';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import { isWebAddress, openExternalLink } from '../shared/openExternal';
import { Colored } from './Colored';
import { numberField, textField, type TokenFields } from './tokenFields';
import { useThrottledCallback } from './useThrottledCallback';

export interface LiveTokenCardProps {
  mint: string;
  initialData?: TokenFields | null;
  onTokenDataUpdate?(record: TokenFields): void;
}

const RISK: Record<string, { text: string; color: string }> = {
  healthy: { text: '1/10', color: '#10b981' },
  moderate: { text: '5/10', color: '#f59e0b' },
  risky: { text: '10/10', color: '#ef4444' },
};

interface ScoreRow {
  label: string;
  field: string;
  good: number;
  medium: number;
  suffix: string;
  digits: number;
  invert?: boolean;
  zeroWhenMissing?: boolean;
}

const pct = (label: string, field: string, good: number, medium: number, digits: number, invert = false): ScoreRow => ({
  label,
  field,
  good,
  medium,
  suffix: '%',
  digits,
  invert,
});
const plain = (label: string, field: string, good: number, medium: number, digits: number, extra: Partial<ScoreRow> = {}): ScoreRow => ({
  label,
  field,
  good,
  medium,
  suffix: '',
  digits,
  ...extra,
});

const BEFORE_RISK: ScoreRow[] = [
  pct('Liquidity/MarketCap', 'liquidity_market_cap_ratio', 20, 5, 1),
  plain('Volume Ratio', 'volume_ratio', 1.5, 1, 2),
  plain('Momentum', 'momentum_score', 10, 5, 2),
  plain('Activity', 'activity_score', 12, 8, 2),
];
const BEFORE_HOLDERS: ScoreRow[] = [
  plain('Behavior', 'behavior_score', 70, 50, 2),
  pct('Bot Activity Risk', 'bot_activity_ratio', 10, 30, 1, true),
  pct('Top Wallet Ratio', 'top_wallet_ratio', 5, 25, 2, true),
];
const AFTER_HOLDERS: ScoreRow[] = [
  pct('Top 10% Ratio', 'top10', 20, 60, 2, true),
  pct('Buy Pressure', 'buy_pressure_pct', 70, 50, 1),
  plain('Buy Count', 'total_buy_count', 50, 20, 0, { zeroWhenMissing: true }),
  plain('Sell Count', 'total_sell_count', 10, 30, 0, { zeroWhenMissing: true, invert: true }),
  plain('B/S Ratio Total', 'total_buy_sell_ratio', 2, 1, 1, { suffix: 'x' }),
  plain('Freshness', 'freshness_score', 80, 50, 0, { zeroWhenMissing: true }),
];

const LINKS: { field: string; icon: LucideIcon; text: string; title: string }[] = [
  { field: 'website', icon: Globe, text: 'Website', title: 'Visit Website' },
  { field: 'twitter', icon: AtSign, text: 'Twitter', title: 'Follow on Twitter' },
  { field: 'telegram', icon: MessageCircle, text: 'Telegram', title: 'Join Telegram' },
];

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="activity-item">
      <span className="activity-item-label">{label}</span>
      <span className="activity-item-value">{children}</span>
    </div>
  );
}

function Section({ title, className, children }: { title: string; className?: string; children: ReactNode }) {
  return (
    <div className={['token-card-section', className].filter(Boolean).join(' ')}>
      <div className="activity-title">{title}</div>
      {children}
    </div>
  );
}

function scoreRow(data: TokenFields, row: ScoreRow) {
  const raw = data[row.field];
  const value = row.zeroWhenMissing && (raw === undefined || raw === null) ? 0 : (raw as number | string | undefined);
  return (
    <Row key={row.label} label={row.label}>
      <Colored value={value} good={row.good} medium={row.medium} suffix={row.suffix} digits={row.digits} invert={row.invert} />
    </Row>
  );
}

function text(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

function stop(event: SyntheticEvent) {
  event.preventDefault();
  event.stopPropagation();
}

function hasFields(record: TokenFields | null | undefined): record is TokenFields {
  return !!record && (typeof record.mint === 'string' || Object.keys(record).length > 0);
}

// Age and last trade against the page clock: they move on while the token is quiet.
function ClockRows({ tokenData }: { tokenData: TokenFields }) {
  const now = usePageClock();
  const first = numberField(tokenData.first_transaction);
  const last = numberField(tokenData.last_transaction);
  const lastActivity = textField(tokenData.last_activity_formatted);
  return (
    <>
      <Row label="Age">{first ? ageSince(first, now) : (textField(tokenData.age_formatted) ?? 'N/A')}</Row>
      <Row label="Last TX">
        {last ? lastTradeSince(last, now) : !lastActivity || lastActivity === 'N/A' || lastActivity === '0s' ? 'N/A' : lastActivity}
      </Row>
    </>
  );
}

// The token's figures, kept current from its live updates and reported to the view.
export const LiveTokenCardWithAI = memo(function LiveTokenCardWithAI({ mint, initialData, onTokenDataUpdate }: LiveTokenCardProps) {
  const [tokenData, setTokenData] = useState<TokenFields | null>(null);
  const report = useRef(onTokenDataUpdate);
  report.current = onTokenDataUpdate;

  const show = (record: TokenFields) => {
    setTokenData(record);
    report.current?.(record);
  };

  // While the store has the row, the row is what the card shows.
  useEffect(() => {
    if (hasFields(initialData)) show(initialData);
  }, [initialData, tokenData]);

  // Without a row the first figures come from the back end's view of the token.
  const fetchedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!mint || hasFields(initialData) || tokenData || fetchedFor.current === mint) return;
    fetchedFor.current = mint;
    invoke<TokenFields | null>('get_token_data_by_mint', { mint }).then(
      (answer) => {
        if (answer && typeof answer === 'object' && Object.keys(answer).length > 0) show(answer);
      },
      (failure) => console.error('Failed to fetch initial token data:', failure),
    );
  }, [mint, initialData, tokenData]);

  const onUpdate = useThrottledCallback((payload: TokenFields | null) => {
    if (payload?.mint === mint) show(payload);
  }, 100);

  useEffect(() => {
    if (!mint) return;
    let stopListening: (() => void) | null = null;
    let active = true;
    (async () => {
      try {
        await invoke('subscribe_to_token', { mint });
        const unlisten = await listen<TokenFields | null>('individual-token-update', ({ payload }) => onUpdate(payload));
        if (active) stopListening = unlisten;
        else unlisten();
      } catch (failure) {
        console.error(`❌ [LiveTokenCardWithAI] Error setting up subscription for ${mint}:`, failure);
      }
    })();
    return () => {
      active = false;
      try {
        stopListening?.();
      } catch (failure) {
        console.error(`❌ [LiveTokenCardWithAI] Error cleaning listener for ${mint}`, failure);
      }
      invoke('unsubscribe_from_token', { mint }).catch((failure) =>
        console.error(`❌ [LiveTokenCardWithAI] Error unsubscribing from ${mint}`, failure),
      );
    };
  }, [mint, onUpdate]);

  if (!tokenData) {
    return (
      <div className="token-card">
        <LoadingSpinner size="small" /> Loading token data...
      </div>
    );
  }

  const liquidity = numberField(tokenData.liquidity_usd);
  const risk = Object.hasOwn(RISK, String(tokenData.risk_level)) ? RISK[String(tokenData.risk_level)] : undefined;
  const holders = tokenData.holders;
  const links = LINKS.filter((link) => textField(tokenData[link.field]));
  return (
    <div className="token-card">
      <Section title="Token Activity" className="token-activity">
        <Row label="Total TX">{text(tokenData.transactions_formatted)}</Row>
        <Row label="Volume">{formatCompact(numberField(tokenData.total_volume), '', 'SOL')}</Row>
        <ClockRows tokenData={tokenData} />
      </Section>
      <Section title="Market">
        <Row label="Market Cap">{text(tokenData.market_cap_formatted)}</Row>
        <Row label="Liquidity (USD)">{liquidity !== undefined ? formatLiquidity(liquidity) : 'N/A'}</Row>
        <Row label="Avg Price">{formatSolPrice(numberField(tokenData.avg_price))}</Row>
        <Row label="Max Price">{formatSolPrice(numberField(tokenData.max_price))}</Row>
        <Row label="Min Price">{formatSolPrice(numberField(tokenData.min_price))}</Row>
      </Section>
      <Section title="AI & Risk">
        {BEFORE_RISK.map((row) => scoreRow(tokenData, row))}
        <Row label="Risk">
          {risk ? (
            <span style={{ color: risk.color, fontWeight: 700 }}>{risk.text}</span>
          ) : (
            <span style={{ color: '#9ca3af' }}>N/A</span>
          )}
        </Row>
        {BEFORE_HOLDERS.map((row) => scoreRow(tokenData, row))}
        <Row label="Holder Count">{holders === undefined || holders === null || holders === 0 ? 'N/A' : String(holders)}</Row>
        {AFTER_HOLDERS.map((row) => scoreRow(tokenData, row))}
      </Section>
      <Section title="Social Links">
        {links.length === 0 ? (
          <Row label="No social links available">-</Row>
        ) : (
          links.map(({ field, icon: Icon, text: label, title }) => {
            const url = String(tokenData[field]);
            return (
              <div className="activity-item" key={field}>
                <span className="activity-item-label">
                  <Icon size={12} /> {label}
                </span>
                <a
                  className="activity-item-value social-link"
                  href={isWebAddress(url) ? url : undefined}
                  title={title}
                  onClick={(event) => {
                    stop(event);
                    void openExternalLink(url);
                  }}
                  onKeyDown={(event) => event.stopPropagation()}
                >
                  <Icon size={12} />
                </a>
              </div>
            );
          })
        )}
      </Section>
    </div>
  );
});
