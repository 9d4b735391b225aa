import { useEffect, useState } from 'react';
import { Radar } from 'lucide-react';
import { PageCard } from '../shared/PageCard';
import { useStreamStatus, type StreamStatus } from '../store/streamStatus';
import { useRadarTokens } from '../store/useRadarTokens';
import { RadarLoading } from './RadarLoading';
import { RadarRows } from './RadarRows';

export const LOADING_PANEL_MS = 3_000;

// Why the radar is empty: no stream address, a stream that is down, a back
// end the page cannot reach, or only that no token has come yet.
export function emptyRadarText(status: StreamStatus): { title: string; detail: string } {
  switch (status.state) {
    case 'unconfigured':
      return {
        title: 'No token stream configured',
        detail: `${status.setting} is empty. Set the token stream's WebSocket address in ${status.settingsFile} and restart Quorvel.`,
      };
    case 'down':
      return {
        title: 'Token stream disconnected',
        detail: `Cannot connect to ${status.address} (${status.setting} in ${status.settingsFile}). Retrying...`,
      };
    case 'unreachable':
      return { title: 'Back end unreachable', detail: 'The page cannot reach the Quorvel back end. Retrying...' };
    default:
      return { title: 'No tokens detected', detail: 'Waiting for token data...' };
  }
}

function EmptyRadar() {
  const { title, detail } = emptyRadarText(useStreamStatus());
  return (
    <div className="radar-empty">
      <Radar size={48} />
      <h3>{title}</h3>
      <p>{detail}</p>
    </div>
  );
}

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
        <EmptyRadar />
      ) : (
        <RadarRows tokens={tokens} onSelect={onSelectToken} />
      )}
    </PageCard>
  );
}
