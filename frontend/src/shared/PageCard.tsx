import type { ReactNode } from 'react';

export interface PageCardProps {
  title: string;
  icon?: ReactNode;
  description?: string;
  children?: ReactNode;
  className?: string;
  actions?: ReactNode;
}

export function PageCard({ title, icon, description, children, className = '', actions }: PageCardProps) {
  return (
    <div className={['page-card', className].filter(Boolean).join(' ')}>
      <div className="page-card-header">
        <div className="page-card-heading">
          {icon && <span className="page-card-icon">{icon}</span>}
          <h1 className="page-card-title">{title}</h1>
          {actions && <div className="page-card-actions">{actions}</div>}
        </div>
        {description && <p className="page-card-description">{description}</p>}
      </div>
      <div className="page-card-content">{children}</div>
    </div>
  );
}
