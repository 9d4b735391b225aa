import { Brain, RefreshCw, TriangleAlert } from 'lucide-react';
import { analysisShown, type FallbackKind } from './answerHandling';

const SUFFIXES: Record<FallbackKind, string> = {
  incomplete: '(Incomplete Response)',
  text: '(Text Format)',
  parse: '(Parse Error)',
};

export const CUT_OFF_TEXT =
  'The AI response was cut off. Try using a shorter timeframe (e.g., 7 days) or refresh and try again.';

export interface AnswerFallbackProps {
  reason: FallbackKind;
  analysis: unknown;
  serviceName: string;
  timestamp: number;
  onRetry(): void;
}

// An answer that cannot be drawn as the report, shown whole as text.
export function AnswerFallback({ reason, analysis, serviceName, timestamp, onRetry }: AnswerFallbackProps) {
  return (
    <div className="ai-fallback">
      <div className="ai-fallback-header">
        <Brain size={20} />
        <h3>{`${serviceName} Analysis ${SUFFIXES[reason]}`}</h3>
        <span className="ai-fallback-time">{new Date(timestamp).toLocaleString()}</span>
      </div>
      {reason === 'incomplete' && (
        <div className="ai-box ai-box-warning">
          <TriangleAlert size={18} color="#f59e0b" />
          <div>
            <h4>Response Truncated</h4>
            <p>{CUT_OFF_TEXT}</p>
            <button type="button" className="modern-btn modern-btn-secondary" onClick={onRetry}>
              <RefreshCw size={14} />
              Try Again
            </button>
          </div>
        </div>
      )}
      {reason === 'text' && (
        <div className="ai-box ai-box-info">
          <Brain size={18} color="#3b82f6" />
          <div>
            <h4>AI Analysis Complete</h4>
            <p>The AI provided a detailed analysis in text format. The recommendations are shown below.</p>
          </div>
        </div>
      )}
      <pre className="ai-fallback-text">{analysisShown(analysis)}</pre>
    </div>
  );
}
