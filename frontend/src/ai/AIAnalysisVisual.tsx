import { Activity, ChartColumn, Check, FileText, Funnel, Settings, SlidersVertical, Target, X, Zap } from 'lucide-react';
import { useState } from 'react';
import { RecommendationCard } from './RecommendationCard';
import { ReportSection } from './ReportSection';
import { categoryStyle, complexityClass, importanceStyle, metricName, phaseName, ratingColour } from './reportTables';
import { entriesOf, fieldsOf, listOf, shown, type Fields } from './reportValues';

const OPEN_AT_FIRST = {
  performance: true,
  globalParams: true,
  strategyParams: true,
  tokenFiltering: true,
  execution: true,
  report: false,
};

type SectionFlag = keyof typeof OPEN_AT_FIRST;

function entries(list: unknown[]): Fields[] {
  return list.map((entry) => fieldsOf(entry) ?? {});
}

function TextList({ items, className }: { items: unknown; className?: string }) {
  return (
    <ul className={className}>
      {(listOf(items) ?? []).map((item, i) => (
        <li key={i}>{shown(item)}</li>
      ))}
    </ul>
  );
}

function MetricRows({ values, prefix = '', tone }: { values: unknown; prefix?: string; tone?: string }) {
  return (
    <>
      {entriesOf(values).map(([name, value]) => (
        <div key={name} className="report-metric-row">
          <span>{metricName(name, prefix)}:</span>
          <span className={tone}>{shown(value)}</span>
        </div>
      ))}
    </>
  );
}

function PerformanceSummary({ summary }: { summary: Fields }) {
  return (
    <>
      <div className="report-rating-row">
        <div className="report-rating" style={{ background: ratingColour(summary.overall_rating) }}>
          <strong>{shown(summary.overall_rating)}</strong>
        </div>
        <span className="report-confidence">
          <ChartColumn size={14} />
          {shown(summary.confidence_level)}% Confidence
        </span>
      </div>
      <div className="report-columns">
        <div>
          <h5>
            <Check size={14} /> Strengths
          </h5>
          <TextList items={summary.key_strengths} />
        </div>
        <div>
          <h5>
            <X size={14} /> Areas for Improvement
          </h5>
          <TextList items={summary.main_weaknesses} />
        </div>
      </div>
      {summary.immediate_actions !== undefined && (
        <div className="report-actions">
          <h5>
            <Target size={14} /> Immediate Actions
          </h5>
          {(listOf(summary.immediate_actions) ?? []).map((action, i) => (
            <div key={i} className="report-action">
              {shown(action)}
            </div>
          ))}
        </div>
      )}
    </>
  );
}

function ComprehensiveReport({ report }: { report: Fields }) {
  const summary = fieldsOf(report.executive_summary);
  const impact = fieldsOf(report.impact_analysis);
  const roadmap = fieldsOf(report.implementation_roadmap);
  const financial = fieldsOf(report.financial_projections);
  return (
    <>
      {summary && (
        <div className="report-part">
          <h5>Executive Summary</h5>
          <p>
            Performance Grade: <span className="report-amber">{shown(summary.current_performance_grade)}</span>
          </p>
          <p>Optimization Potential: {shown(summary.optimization_potential)}</p>
          <p>Timeline: {shown(summary.expected_improvement_timeline)}</p>
          <p>
            Priority: <span className="report-red">{shown(summary.priority_level)}</span>
          </p>
        </div>
      )}
      {impact && (
        <div className="report-part">
          <h5>Impact Analysis</h5>
          <div className="report-columns">
            <div>
              <h6>Current Metrics</h6>
              <MetricRows values={impact.current_metrics} />
            </div>
            <div>
              <h6>Projected Metrics</h6>
              <MetricRows values={impact.projected_metrics_after_changes} prefix="projected_" tone="report-green" />
            </div>
          </div>
        </div>
      )}
      {roadmap && (
        <div className="report-part">
          <h5>Implementation Roadmap</h5>
          {Object.entries(roadmap).map(([phase, value]) => {
            const step = fieldsOf(value) ?? {};
            return (
              <div key={phase} className="report-card">
                <div className="report-card-head">
                  <h6>{phaseName(phase)}</h6>
                  <span className="report-timeframe">{shown(step.timeframe)}</span>
                </div>
                <p>Actions:</p>
                <TextList items={step.actions} />
                <p>Expected Impact: {shown(step.expected_impact)}</p>
                <p>
                  Complexity: <span className={`report-badge ${complexityClass(step.complexity)}`}>{shown(step.complexity)}</span>
                </p>
              </div>
            );
          })}
        </div>
      )}
      {financial && (
        <div className="report-part">
          <h5>Financial Projections</h5>
          <div className="report-columns">
            <div>
              <h6>Current Monthly Performance</h6>
              <MetricRows values={financial.current_monthly_performance} />
            </div>
            <div>
              <h6>Projected Monthly Performance</h6>
              <MetricRows values={financial.projected_monthly_performance} prefix="estimated_" tone="report-green" />
            </div>
          </div>
        </div>
      )}
    </>
  );
}

// The structured report of an AI answer: each section drawn only when the answer carries it.
export function AIAnalysisVisual({ analysis }: { analysis: Fields }) {
  const [open, setOpen] = useState(OPEN_AT_FIRST);
  const toggle = (flag: SectionFlag) => () => setOpen((current) => ({ ...current, [flag]: !current[flag] }));

  const summary = fieldsOf(analysis.performance_summary);
  const strategy = fieldsOf(analysis.strategy_analysis);
  const globalParameters = listOf(strategy?.global_parameters);
  const strategyParameters = listOf(strategy?.strategy_parameters);
  const criteria = listOf(fieldsOf(analysis.token_filtering)?.selection_criteria);
  const execution = listOf(fieldsOf(analysis.trading_execution)?.execution_parameters);
  const indicators = listOf(fieldsOf(analysis.token_metrics)?.key_indicators);
  const report = fieldsOf(analysis.comprehensive_report);

  return (
    <div className="ai-report">
      {summary && (
        <ReportSection icon={ChartColumn} title="Performance Summary" open={open.performance} onToggle={toggle('performance')}>
          <PerformanceSummary summary={summary} />
        </ReportSection>
      )}
      {globalParameters && (
        <ReportSection
          icon={SlidersVertical}
          title="Global Parameter Recommendations"
          count={`${globalParameters.length} parameters`}
          open={open.globalParams}
          onToggle={toggle('globalParams')}
        >
          {entries(globalParameters).map((entry, i) => {
            const style = categoryStyle(entry.category);
            return (
              <RecommendationCard
                key={i}
                icon={style.icon}
                iconColour={style.colour}
                heading={entry.parameter}
                badge={
                  <span className="report-badge" style={{ background: style.colour, color: '#ffffff' }}>
                    {shown(entry.category)}
                  </span>
                }
                entry={entry}
              />
            );
          })}
        </ReportSection>
      )}
      {strategyParameters && (
        <ReportSection
          icon={Settings}
          title="Strategy Parameter Recommendations"
          count={`${strategyParameters.length} parameters`}
          open={open.strategyParams}
          onToggle={toggle('strategyParams')}
        >
          {entries(strategyParameters).map((entry, i) => (
            <RecommendationCard
              key={i}
              icon={Activity}
              heading={entry.parameter}
              badge={<span className="report-badge report-purple">{shown(entry.strategy_name)}</span>}
              entry={entry}
            />
          ))}
        </ReportSection>
      )}
      {criteria && (
        <ReportSection
          icon={Funnel}
          title="Token Selection Criteria"
          count={`${criteria.length} criteria`}
          open={open.tokenFiltering}
          onToggle={toggle('tokenFiltering')}
        >
          {entries(criteria).map((entry, i) => (
            <RecommendationCard key={i} icon={Funnel} heading={entry.criterion} entry={entry} />
          ))}
        </ReportSection>
      )}
      {execution && (
        <ReportSection
          icon={Zap}
          title="Trading Execution Parameters"
          count={`${execution.length} parameters`}
          open={open.execution}
          onToggle={toggle('execution')}
        >
          {entries(execution).map((entry, i) => (
            <RecommendationCard key={i} icon={Zap} heading={entry.parameter} entry={entry} />
          ))}
        </ReportSection>
      )}
      {indicators && (
        <ReportSection icon={Target} title="Key Token Metrics" open>
          {entries(indicators).map((entry, i) => {
            const style = importanceStyle(entry.importance);
            return (
              <div key={i} className="report-card">
                <div className="report-card-head">
                  <style.icon size={16} />
                  <h5>{shown(entry.metric)}</h5>
                  <span
                    className="report-badge report-importance"
                    style={style.colour ? { background: style.colour, color: '#ffffff' } : undefined}
                  >
                    {shown(entry.importance)}
                  </span>
                </div>
                <p>
                  <strong>{shown(entry.recommended_range)}</strong>
                </p>
                <p className="report-reason">{shown(entry.reason)}</p>
              </div>
            );
          })}
        </ReportSection>
      )}
      {report && (
        <ReportSection icon={FileText} title="Comprehensive Analysis Report" open={open.report} onToggle={toggle('report')}>
          <ComprehensiveReport report={report} />
        </ReportSection>
      )}
    </div>
  );
}
