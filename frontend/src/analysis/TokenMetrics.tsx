import { AtSign, Check, Copy, Globe, MessageCircle, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { listen } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { openWithOpener } from '../shared/openExternal';
import { useRadarRow } from '../store/useRadarRow';
import { ManualTrading } from './ManualTrading';
import { formatSolPrice } from '../shared/format';
import { compactAmount, scoreClass, scoreText } from './metricTexts';
import { firstNumber, textField, type TokenFields } from './tokenFields';

export interface TokenMetricsProps {
  selectedMint: string;
  tokenMetadata?: TokenFields | null;
  sharedTokenData?: TokenFields | null;
  tradeTokenData?: TokenFields | null;
}

interface Figures {
  priceChange?: number;
  priceChangeFormatted?: string;
  price?: number;
  mcap?: number;
  liquidity?: number;
  volume?: number;
  score?: number;
}

function seededFigures(source: TokenFields): Figures {
  return {
    priceChange: firstNumber(source, 'price_change_percentage', 'price_change_24h_percentage'),
    price: firstNumber(source, 'price', 'current_price'),
    mcap: firstNumber(source, 'current_market_cap', 'market_cap'),
    liquidity: firstNumber(source, 'total_liquidity', 'liquidity'),
    volume: firstNumber(source, 'total_volume'),
    score: firstNumber(source, 'comprehensive_score', 'score'),
  };
}

// The volume is the SOL traded, as its label says.
function updatedFigures(update: TokenFields): Figures {
  const volume = firstNumber(update, 'total_volume');
  return {
    priceChange: firstNumber(update, 'price_change_total'),
    priceChangeFormatted: textField(update.change24h_formatted),
    price: firstNumber(update, 'price', 'current_price'),
    mcap: firstNumber(update, 'current_market_cap', 'market_cap', 'mcap'),
    liquidity: firstNumber(update, 'liquidity_usd', 'total_liquidity', 'liquidity', 'liq'),
    volume,
    score: firstNumber(update, 'comprehensive_score', 'score'),
  };
}

interface Identity {
  name: string;
  symbol: string;
  image?: string;
  links: { key: string; url: string; icon: LucideIcon; title: string; failure: string }[];
}

function identity(source: TokenFields | null | undefined, fromTrade: boolean): Identity {
  const s = source ?? {};
  const link = (key: string, icon: LucideIcon, title: string, failure: string) => {
    const url = textField(s[key]);
    return url ? [{ key, url, icon, title, failure }] : [];
  };
  return {
    name: textField(s.name) ?? 'Token',
    symbol: textField(s.symbol) ?? 'TOKEN',
    image: textField(s.image) ?? (fromTrade ? undefined : textField(s.token_image_url)),
    links: [
      ...link('website', Globe, 'Website', '❌ Failed to open website:'),
      ...link('twitter', AtSign, 'Twitter', '❌ Failed to open Twitter:'),
      ...link('telegram', MessageCircle, 'Telegram', '❌ Failed to open Telegram:'),
    ],
  };
}

function Metric({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className="metric-item">
      <span className="metric-label">{label}</span>
      {value === '--' ? (
        <span className="metric-value metric-placeholder">--</span>
      ) : (
        <span className={['metric-value', className].filter(Boolean).join(' ')}>{value}</span>
      )}
    </div>
  );
}

// The chart's header: who the token is, its live figures and the Buy / Sell All panel.
export function TokenMetrics({ selectedMint, tokenMetadata, sharedTokenData, tradeTokenData }: TokenMetricsProps) {
  const radarRow = useRadarRow(selectedMint);
  const [figures, setFigures] = useState<Figures>({});
  const [isLive, setLive] = useState(false);
  const [copied, setCopied] = useState(false);
  const [imageFailed, setImageFailed] = useState(false);
  // The shared record is the token card's copy of an update, seeded by other field
  // names; after the mint's first live update it no longer replaces the figures.
  const liveForMint = useRef(false);

  useEffect(() => {
    const source = sharedTokenData ?? tokenMetadata;
    if (selectedMint && source && !liveForMint.current) setFigures(seededFigures(source));
  }, [selectedMint, sharedTokenData, tokenMetadata]);

  useEffect(() => {
    if (!selectedMint) return;
    const subscription = listen<TokenFields | null>('individual-token-update', ({ payload }) => {
      if (!payload || payload.mint !== selectedMint) return;
      liveForMint.current = true;
      setFigures(updatedFigures(payload));
      setLive(true);
    });
    subscription.catch((failure) => console.error('❌ TokenMetrics listener setup failed:', failure));
    return () => {
      liveForMint.current = false;
      stopListening(subscription);
    };
  }, [selectedMint]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const shown = tradeTokenData
    ? identity(tradeTokenData, true)
    : identity(sharedTokenData ?? tokenMetadata ?? (radarRow as TokenFields | undefined), false);

  useEffect(() => setImageFailed(false), [shown.image]);

  const copy = () => {
    navigator.clipboard.writeText(selectedMint).then(
      () => setCopied(true),
      (failure) => console.error('Failed to copy mint address:', failure),
    );
  };

  const open = (url: string, failure: string) => {
    void openWithOpener(url, (error) => console.error(failure, error));
  };
  const onKey = (event: KeyboardEvent, url: string, failure: string) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    open(url, failure);
  };

  const change = figures.priceChange ?? 0;
  return (
    <div className="token-metrics">
      <div className="token-title-row">
        {shown.image && !imageFailed && (
          <img className="token-image-compact" src={shown.image} alt="" onError={() => setImageFailed(true)} />
        )}
        <h2 className="token-name-compact">
          {shown.name} ({shown.symbol})
        </h2>
        <button type="button" className="copy-mint-btn" title="Copy mint address" onClick={copy}>
          {copied ? (
            <>
              <Check size={14} /> Copied!
            </>
          ) : (
            <Copy size={14} />
          )}
        </button>
        {shown.links.map(({ key, url, icon: Icon, title, failure }) => (
          <span
            key={key}
            className="social-link-compact"
            role="link"
            tabIndex={0}
            title={title}
            onClick={() => open(url, failure)}
            onKeyDown={(event) => onKey(event, url, failure)}
          >
            <Icon size={14} />
          </span>
        ))}
      </div>
      <div className="token-metrics-compact">
        <div className="metric-item">
          <span className="metric-label">CHANGE</span>
          {figures.priceChangeFormatted && (
            <span className={['metric-value', change > 0 && 'positive', change < 0 && 'negative'].filter(Boolean).join(' ')}>
              {figures.priceChangeFormatted}
            </span>
          )}
        </div>
        <Metric label="PRICE" value={figures.price !== undefined ? formatSolPrice(figures.price) : '--'} />
        <Metric label="MCAP" value={compactAmount(figures.mcap)} />
        <Metric label="LIQ" value={compactAmount(figures.liquidity)} />
        <Metric label="VOL (SOL)" value={compactAmount(figures.volume, '')} />
        <Metric
          label="SCORE"
          value={scoreText(figures.score)}
          className={figures.score !== undefined ? scoreClass(figures.score) : undefined}
        />
        {!isLive && (
          <div className="metric-item">
            <span className="status-dot offline" title="No live update yet" />
          </div>
        )}
      </div>
      {selectedMint && (
        <ManualTrading
          mint={selectedMint}
          tokenPrice={figures.price}
          tokenSymbol={textField(shown.symbol)}
          tokenImage={shown.image}
        />
      )}
    </div>
  );
}
