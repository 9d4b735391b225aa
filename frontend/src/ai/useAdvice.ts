import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import type { AiService } from './services';

export interface Advice {
  loading: boolean;
  analysis: unknown;
  error: string;
  timestamp: number;
  request(service: AiService): Promise<void>;
}

// Thirty days of trading data sent to one AI service. Requests may overlap:
// each sets the result as it ends, so the last to end wins.
export function useAdvice(): Advice {
  const [loading, setLoading] = useState(false);
  const [analysis, setAnalysis] = useState<unknown>(null);
  const [error, setError] = useState('');
  const [timestamp, setTimestamp] = useState(() => Date.now());
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const request = useCallback(async (service: AiService) => {
    setLoading(true);
    setError('');
    try {
      const tradingData = await invoke('get_ai_analysis_data', { daysBack: 30 });
      const answer = await invoke('get_ai_trading_advice', { aiService: service, tradingData });
      if (!shown.current) return;
      setAnalysis(answer);
      setTimestamp(Date.now());
      setError('');
    } catch (failure) {
      console.error('❌ [AI Advisor] Error getting advice:', failure);
      if (!shown.current) return;
      setError(failureText(failure));
      setAnalysis(null);
    } finally {
      if (shown.current) setLoading(false);
    }
  }, []);

  return { loading, analysis, error, timestamp, request };
}
