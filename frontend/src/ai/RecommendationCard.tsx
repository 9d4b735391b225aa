import { TrendingUp, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { shown, type Fields } from './reportValues';

export interface RecommendationCardProps {
  icon: LucideIcon;
  iconColour?: string;
  heading: unknown;
  badge?: ReactNode;
  entry: Fields;
}

// One recommended change: the current and the recommended value, the reason and the expected gain.
export function RecommendationCard({ icon: Icon, iconColour, heading, badge, entry }: RecommendationCardProps) {
  return (
    <div className="report-card">
      <div className="report-card-head">
        <Icon size={16} color={iconColour} />
        <h5>{shown(heading)}</h5>
        {badge}
      </div>
      <div className="report-compare">
        <span>
          Current: <strong className="report-current">{shown(entry.current_value)}</strong>
        </span>
        <span className="report-arrow">→</span>
        <span>
          Recommended: <strong className="report-recommended">{shown(entry.recommended_value)}</strong>
        </span>
      </div>
      {entry.reason !== undefined && <p className="report-reason">{shown(entry.reason)}</p>}
      {entry.expected_improvement !== undefined && (
        <p className="report-improvement">
          <TrendingUp size={14} />
          {shown(entry.expected_improvement)}
        </p>
      )}
    </div>
  );
}
