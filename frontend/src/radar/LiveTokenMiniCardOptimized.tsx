import { memo, useMemo, useState, useSyncExternalStore, type MouseEvent, type ReactNode } from 'react';
import { AtSign, Globe, Send, TrendingUp } from 'lucide-react';
import { usePageClock } from '../shared/clock';
import { openWithOpener } from '../shared/openExternal';
import type { RadarRow } from '../store/rows';
import { buyToken, isBuying, subscribeBuying } from './buyToken';
import {
  ageText,
  changeColour,
  changeText,
  devShare,
  holdersText,
  liquidityText,
  marketCapText,
  priceText,
  rowChange,
  rowColour,
  rowLabel,
  rowName,
  rowScore,
  scoreBadgeText,
  top10Text,
  txPerMinute,
} from './rowTexts';

export interface TokenRowProps {
  token: RadarRow;
  onSelect(mint: string): void;
}

const SOCIALS = [
  { field: 'website', tooltip: 'Visit Website', icon: Globe, failure: '❌ [SOCIAL] Failed to open website:' },
  { field: 'twitter', tooltip: 'Follow on Twitter', icon: AtSign, failure: '❌ [SOCIAL] Failed to open Twitter:' },
  { field: 'telegram', tooltip: 'Join Telegram', icon: Send, failure: '❌ [SOCIAL] Failed to open Telegram:' },
] as const;

// Clicks inside these cells are the cell's own, never a selection of the row.
const keepClick = (event: MouseEvent) => event.stopPropagation();

// The failure belongs to one address: a token that gets a new image tries it.
function TokenLogo({ image, label }: { image: unknown; label: string }) {
  const [failedImage, setFailedImage] = useState<string | null>(null);
  if (typeof image === 'string' && image !== '' && image !== failedImage) {
    return <img className="radar-logo" src={image} alt="" loading="lazy" onError={() => setFailedImage(image)} />;
  }
  return <div className="radar-logo radar-logo-placeholder">{label.charAt(0)}</div>;
}

function Column({ header, children }: { header: string; children: ReactNode }) {
  return (
    <div className="radar-cell">
      <span className="radar-cell-header">{header}</span>
      <span className="radar-cell-value">{children}</span>
    </div>
  );
}

function BuyButton({ token }: { token: RadarRow }) {
  // Busy until both calls answer: a second click must not open a second trade.
  const busy = useSyncExternalStore(subscribeBuying, () => isBuying(token.mint));
  return (
    <button type="button" className="radar-buy" title="Buy Token" disabled={busy} onClick={() => void buyToken(token)}>
      <TrendingUp size={16} />
      Buy
    </button>
  );
}

function TokenRow({ token, onSelect }: TokenRowProps) {
  const label = rowLabel(token);
  const name = rowName(token);
  const colour = rowColour(token);
  const score = rowScore(token);
  const { _lastUpdate: stamp, current_price, price_formatted, change24h_formatted, price_change_total } = token;
  const price = useMemo(() => priceText(token), [price_formatted, current_price, stamp]);
  const change = useMemo(() => rowChange(token), [change24h_formatted, price_change_total, stamp]);
  const marketCap = useMemo(() => marketCapText(token), [token.market_cap_formatted, token.current_market_cap, stamp]);
  const now = usePageClock();
  const velocity = Math.round(txPerMinute(token, now));
  const dev = devShare(token);
  const socials = SOCIALS.filter(({ field }) => typeof token[field] === 'string' && token[field] !== '');

  return (
    <div
      className="radar-row"
      role="button"
      tabIndex={0}
      title={`${label} - ${name}`}
      onClick={() => onSelect(token.mint)}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) onSelect(token.mint);
      }}
    >
      <div className="radar-token">
        <TokenLogo image={token.image} label={label} />
        <div className="radar-token-text">
          <span className="radar-label" title={typeof token.name === 'string' ? token.name : undefined}>
            {label}
          </span>
          <span className="radar-age">{ageText(token, now)}</span>
        </div>
      </div>
      <Column header="PRICE">
        <span className="radar-price">{price}</span>
        <span className="radar-change" style={{ color: changeColour(change) }}>
          {changeText(change)}
        </span>
      </Column>
      <Column header="MCAP">{marketCap}</Column>
      <Column header="TX/M">{velocity}</Column>
      <Column header="LIQ">{liquidityText(token)}</Column>
      <Column header="HOLDERS">{holdersText(token)}</Column>
      <Column header="TOP 10%">{top10Text(token)}</Column>
      <Column header="DEV %">{dev ? <span className={dev.sold ? 'radar-dev-sold' : undefined}>{dev.text}</span> : '-'}</Column>
      <div className="radar-cell radar-socials" onClick={keepClick}>
        <span className="radar-cell-header">SOCIALS</span>
        <span className="radar-cell-value">
          {socials.length === 0
            ? '-'
            : socials.map(({ field, tooltip, icon: Icon, failure }) => (
                <button
                  key={field}
                  type="button"
                  className="radar-social"
                  title={tooltip}
                  aria-label={tooltip}
                  onMouseDown={(event) => {
                    event.stopPropagation();
                    void openWithOpener(token[field] as string, (reason) => console.error(failure, reason));
                  }}
                >
                  <Icon size={14} />
                </button>
              ))}
        </span>
      </div>
      <div className="radar-actions" onClick={keepClick}>
        <div
          className="radar-score"
          style={{ color: colour, borderColor: colour, background: `${colour}15`, boxShadow: `0 0 12px ${colour}40` }}
        >
          {scoreBadgeText(score)}
        </div>
        <BuyButton token={token} />
      </div>
    </div>
  );
}

// A row is drawn again only when its identity, its stamp or a live figure changes.
const REDRAW_FIELDS = ['mint', '_lastUpdate', 'price_change_total', 'current_price', 'tx_velocity_per_minute', 'comprehensive_score'];

export const LiveTokenMiniCardOptimized = memo(
  TokenRow,
  (before, after) =>
    before.onSelect === after.onSelect && REDRAW_FIELDS.every((field) => Object.is(before.token[field], after.token[field])),
);
