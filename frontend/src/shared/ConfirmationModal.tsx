import { TriangleAlert, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

export type ConfirmationType = 'danger' | 'warning' | 'info';

export interface ConfirmationModalProps {
  isOpen: boolean;
  onClose(): void;
  onConfirm(): void;
  title: string;
  message: ReactNode;
  confirmText?: string;
  cancelText?: string;
  type?: ConfirmationType;
  loading?: boolean;
}

const ICON_COLORS: Record<ConfirmationType, string> = { danger: '#ff4757', warning: '#ffaa00', info: '#0088ff' };
const CONFIRM_STYLES: Record<ConfirmationType, string> = {
  danger: 'modern-btn modern-btn-danger',
  warning: 'modern-btn confirmation-btn-warning',
  info: 'modern-btn',
};

export function ConfirmationModal({
  isOpen,
  onClose,
  onConfirm,
  title,
  message,
  confirmText = 'Confirm',
  cancelText = 'Cancel',
  type = 'warning',
  loading = false,
}: ConfirmationModalProps) {
  if (!isOpen) return null;
  // On the page itself: the view's area clips what it holds to itself.
  return createPortal(
    // A click beside the dialog closes it, also while its action runs.
    <div className="confirmation-overlay" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div className="confirmation-dialog" role="dialog" aria-label={title}>
        <div className="confirmation-header">
          <span className="confirmation-icon" style={{ color: ICON_COLORS[type] }}>
            <TriangleAlert size={24} />
          </span>
          <button type="button" className="confirmation-close" aria-label="Close" disabled={loading} onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        <h2 className="confirmation-title">{title}</h2>
        <div className="confirmation-message">{typeof message === 'string' ? <p>{message}</p> : message}</div>
        <div className="confirmation-actions">
          <button type="button" className="modern-btn modern-btn-outline" disabled={loading} onClick={onClose}>
            {cancelText}
          </button>
          <button type="button" className={CONFIRM_STYLES[type]} disabled={loading} onClick={onConfirm}>
            {loading ? 'Processing...' : confirmText}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
