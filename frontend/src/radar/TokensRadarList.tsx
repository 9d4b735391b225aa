import { useEffect, useState } from 'react';
import { Radar } from 'lucide-react';
import { PageCard } from '../shared/PageCard';
import { useRadarTokens } from '../store/useRadarTokens';
import { RadarLoading } from './RadarLoading';
import { RadarRows } from './RadarRows';

export const LOADING_PANEL_MS = 3_000;

export function TokensRadarList({ onSelectToken }: { onSelectToken(mint: string): void }) {
  const { tokens, isLoading, error } = useRadarTokens();
  const [loadingTooLong, setLoadingTooLong] = useState(false);

  useEffect(() => {
    const timer = setTimeout(() => setLoadingTooLong(true), LOADING_PANEL_MS);
    return () => clearTimeout(timer);
  }, []);

  if (isLoading && tokens.length === 0 && !loadingTooLong) return <RadarLoading />;

  if (error) {
    return (
      <PageCard title="Radar Error" icon={<Radar color="#ef4444" />} description={error}>
        <div className="radar-error">
          <Radar size={64} color="#ef4444" />
          <h3>Radar Error</h3>
          <p>{error}</p>
        </div>
      </PageCard>
    );
  }

  return (
    <PageCard
      title={`Tokens Radar (${tokens.length})`}
      icon={<Radar color="#64b5f6" />}
      description="Real-time token detection and monitoring"
    >
      {tokens.length === 0 ? (
        <div className="radar-empty">
          <Radar size={48} />
          <h3>No tokens detected</h3>
          <p>Waiting for token data...</p>
        </div>
      ) : (
        <RadarRows tokens={tokens} onSelect={onSelectToken} />
      )}
    </PageCard>
  );
}
