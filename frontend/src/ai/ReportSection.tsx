import { ChevronDown, ChevronUp, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

export interface ReportSectionProps {
  icon: LucideIcon;
  title: string;
  count?: string;
  open: boolean;
  // Absent for a section that is always open.
  onToggle?(): void;
  children: ReactNode;
}

export function ReportSection({ icon: Icon, title, count, open, onToggle, children }: ReportSectionProps) {
  const heading = (
    <>
      <Icon size={18} />
      <span className="report-section-title">{title}</span>
      {count !== undefined && <span className="report-section-count">{count}</span>}
    </>
  );
  return (
    <div className="report-section">
      {onToggle ? (
        <button type="button" className="report-section-header" aria-expanded={open} onClick={onToggle}>
          {heading}
          {open ? <ChevronUp size={16} aria-label="open" /> : <ChevronDown size={16} aria-label="closed" />}
        </button>
      ) : (
        <div className="report-section-header">{heading}</div>
      )}
      {open && <div className="report-section-body">{children}</div>}
    </div>
  );
}
