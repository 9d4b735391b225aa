import { ArrowLeft, ChartColumn } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { useTradingConfiguration } from '../config/useTradingConfiguration';
import { RadarLoading } from '../radar/RadarLoading';
import { PageCard } from '../shared/PageCard';
import { useViewMount } from '../shared/useViewMount';
import { useRadarRow } from '../store/useRadarRow';
import { LiveCandleChart } from './chart/LiveCandleChart';
import type { ChartType } from './chart/chartStyles';
import { configuredMode, configuredTimeframe, type ChartMode } from './chart/timeframes';
import { LiveTokenCardWithAI } from './LiveTokenCardWithAI';
import { LiveTransactions } from './LiveTransactions';
import { MacdIndicatorCard } from './MacdIndicatorCard';
import { describedScore } from './metricTexts';
import type { TokenFields } from './tokenFields';

export interface AnalysisProps {
  selectedMint: string;
  tokenMetadata?: TokenFields | null;
  tradeTokenData?: TokenFields | null;
  onBack(): void;
}

const TITLE = 'Token Analysis';
// Nothing in the view changes how candles are drawn.
const CHART_TYPE: ChartType = 'candle_solid';
const ICON = <ChartColumn size={24} color="#64b5f6" />;

function BackButton({ onBack }: { onBack(): void }) {
  return (
    <button type="button" className="back-btn" onClick={onBack}>
      <ArrowLeft size={16} /> Back to Dashboard
    </button>
  );
}

function AnalysisView({ selectedMint, tokenMetadata, tradeTokenData, onBack }: AnalysisProps) {
  const isMounted = useViewMount('analysis');
  const [mountFallback, setMountFallback] = useState(false);
  const radarRow = useRadarRow(selectedMint);
  const { globalConfig, loading: configLoading } = useTradingConfiguration();
  const [sharedTokenData, setSharedTokenData] = useState<TokenFields | null>(null);
  const [chartMode, setChartMode] = useState<ChartMode>('ohlcv');
  const [timeframe, setTimeframe] = useState('1s');
  const [initialSyncDone, setInitialSyncDone] = useState(false);

  useEffect(() => {
    if (isMounted || mountFallback) return;
    const timer = setTimeout(() => setMountFallback(true), 1000);
    return () => clearTimeout(timer);
  }, [isMounted, mountFallback]);

  // The configuration decides the mode and time frame once; later the user does.
  useEffect(() => {
    if (initialSyncDone || !globalConfig) return;
    setChartMode(configuredMode(globalConfig));
    setTimeframe(configuredTimeframe(globalConfig));
    setInitialSyncDone(true);
  }, [globalConfig, initialSyncDone]);

  const previousMint = useRef(selectedMint);
  useEffect(() => {
    if (previousMint.current !== selectedMint) {
      previousMint.current = selectedMint;
      setSharedTokenData(null);
      return;
    }
    if (tradeTokenData) setSharedTokenData((shared) => ({ ...shared, ...tradeTokenData }));
  }, [selectedMint, tradeTokenData]);

  const onTokenDataUpdate = useCallback((record: TokenFields) => setSharedTokenData(record), []);

  if (!isMounted && !mountFallback) {
    return (
      <PageCard title={TITLE} icon={ICON} description="Preparing analysis view...">
        <RadarLoading />
      </PageCard>
    );
  }

  if (!selectedMint) {
    return (
      <PageCard
        title={TITLE}
        icon={ICON}
        description="Real-time analysis and insights for selected token"
        actions={<BackButton onBack={onBack} />}
      >
        <p className="no-token-selected">No token selected. Please select a token from the dashboard.</p>
      </PageCard>
    );
  }

  const row = radarRow as TokenFields | undefined;
  const symbol = typeof row?.symbol === 'string' && row.symbol !== '' ? row.symbol : undefined;
  const description = row
    ? `${symbol ?? selectedMint} - Score: ${describedScore(row.comprehensive_score)}`
    : 'Real-time analysis and insights for selected token';
  const metadataSymbol = typeof tokenMetadata?.symbol === 'string' ? tokenMetadata.symbol : undefined;

  return (
    <PageCard
      title={TITLE}
      icon={ICON}
      description={description}
      className="no-padding"
      actions={
        <>
          {!row && <span className="connection-status">⚠️ Disconnected</span>}
          <BackButton onBack={onBack} />
        </>
      }
    >
      <div className="analysis-layout">
        <div className="main-content-section">
          <div className="chart-section">
            {(initialSyncDone || (!configLoading && !globalConfig)) && (
            <LiveCandleChart
              selectedMint={selectedMint}
              tokenMetadata={tokenMetadata}
              sharedTokenData={sharedTokenData}
              tradeTokenData={tradeTokenData}
              isLiveMode
              chartMode={chartMode}
              chartType={CHART_TYPE}
              timeframe={timeframe}
              initialTimeframe={timeframe}
              onChartModeChange={setChartMode}
              onTimeframeChange={setTimeframe}
            />
            )}
          </div>
          <div className="ai-token-section">
            <div className="live-token-ai-container">
              <LiveTokenCardWithAI mint={selectedMint} initialData={row ?? null} onTokenDataUpdate={onTokenDataUpdate} />
            </div>
          </div>
          <div className="macd-section">
            <MacdIndicatorCard selectedMint={selectedMint} tokenSymbol={symbol ?? metadataSymbol ?? 'TOKEN'} />
          </div>
        </div>
        <div className="transactions-column">
          <LiveTransactions selectedMint={selectedMint} isLiveMode />
        </div>
      </div>
    </PageCard>
  );
}

// Redrawn by its parent only for a new mint, back operation or token identity.
export const Analysis = memo(
  AnalysisView,
  (a, b) =>
    a.selectedMint === b.selectedMint &&
    a.onBack === b.onBack &&
    a.tradeTokenData === b.tradeTokenData &&
    ['name', 'symbol', 'image'].every((key) => a.tokenMetadata?.[key] === b.tokenMetadata?.[key]),
);
