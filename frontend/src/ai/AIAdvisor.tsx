import { Brain, RefreshCw, TriangleAlert } from 'lucide-react';
import { useMemo, useState } from 'react';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import { PageCard } from '../shared/PageCard';
import { AIAnalysisVisual } from './AIAnalysisVisual';
import { interpretAnswer } from './answerHandling';
import { AnswerFallback, CUT_OFF_TEXT } from './AnswerFallback';
import { CustomSelect } from './CustomSelect';
import { SERVICE_CHOICES, serviceDisplayName, type AiService } from './services';
import { useAdvice } from './useAdvice';

const FEATURES = [
  ['📊', 'Performance Analysis'],
  ['🎯', 'Strategic Recommendations'],
  ['📈', 'Market Insights'],
  ['⚡', 'Real-time Analysis'],
];

const SUGGESTIONS = [
  'Reduce the analysis timeframe to 7 days',
  'Try a different AI service (Gemini often works better)',
  'Wait a moment and retry the analysis',
];

function Welcome() {
  return (
    <div className="ai-welcome">
      <Brain size={48} color="#64b5f6" opacity={0.8} />
      <h3>Welcome to AI Trading Advisor</h3>
      <p>
        Get comprehensive AI-powered analysis of your trading performance. Our AI will analyze your trade history, identify
        patterns, and provide actionable recommendations to improve your trading strategy.
      </p>
      <div className="ai-features">
        {FEATURES.map(([icon, label]) => (
          <div key={label} className="ai-feature">
            <span>{icon}</span>
            <span>{label}</span>
          </div>
        ))}
      </div>
      <p className="ai-welcome-hint">Click "Get AI Analysis" to start your comprehensive trading analysis.</p>
    </div>
  );
}

function RequestError({ error, onRetry }: { error: string; onRetry(): void }) {
  const truncated = error.includes('Response Truncated');
  return (
    <div className="ai-error">
      <TriangleAlert size={32} />
      <h3>{truncated ? 'Response Truncated' : 'AI Service Error'}</h3>
      {truncated ? (
        <>
          <p>{CUT_OFF_TEXT}</p>
          <div className="ai-suggestions">
            <h4>Suggestions:</h4>
            <ul>
              {SUGGESTIONS.map((s) => (
                <li key={s}>{s}</li>
              ))}
            </ul>
          </div>
        </>
      ) : (
        <p className="ai-error-text">{error}</p>
      )}
      <button type="button" className="modern-btn" onClick={onRetry}>
        <RefreshCw size={14} />
        Try Again
      </button>
    </div>
  );
}

export function AIAdvisor() {
  const [service, setService] = useState<AiService>('gemini');
  const { loading, analysis, error, timestamp, request } = useAdvice();
  const held = analysis !== null && analysis !== undefined;
  const answer = useMemo(() => (held ? interpretAnswer(analysis) : null), [held, analysis]);
  const ask = () => void request(service);

  let content;
  if (error) content = <RequestError error={error} onRetry={ask} />;
  else if (answer?.kind === 'report') content = <AIAnalysisVisual analysis={answer.report} />;
  else if (answer?.kind === 'fallback')
    content = (
      <AnswerFallback
        reason={answer.reason}
        analysis={analysis}
        serviceName={serviceDisplayName(service)}
        timestamp={timestamp}
        onRetry={ask}
      />
    );
  else content = <Welcome />;

  return (
    <PageCard
      title="AI Trading Advisor"
      icon={<Brain size={24} color="#64b5f6" />}
      description="Get real AI analysis and trading advice with structured recommendations"
    >
      <div className="ai-controls">
        <div className="ai-controls-left">
          <CustomSelect value={service} onChange={(value) => setService(value as AiService)} options={SERVICE_CHOICES} />
          <button type="button" className="modern-btn" disabled={loading} onClick={ask}>
            {loading ? (
              <span className="ai-loading">
                <LoadingSpinner size="small" />
                <span>
                  Analyzing your trading data...
                  <small>This can take a moment, please wait</small>
                </span>
              </span>
            ) : (
              <>
                <Brain size={16} />
                Get AI Analysis
              </>
            )}
          </button>
        </div>
        {held && (
          <div className="ai-controls-right">
            <button type="button" className="modern-btn modern-btn-secondary" onClick={ask}>
              <RefreshCw size={14} />
              Refresh
            </button>
          </div>
        )}
      </div>
      <div className="ai-content">{content}</div>
      <p className="ai-disclaimer">
        <TriangleAlert size={14} />
        AI recommendations are for informational purposes only. Always validate suggestions with your own research and risk
        management.
      </p>
    </PageCard>
  );
}
