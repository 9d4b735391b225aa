import { RotateCcw, TriangleAlert } from 'lucide-react';

export interface OpenTradesDialogProps {
  count: number;
  strategy: string;
  onSwitchOnly(): void;
  onCancel(): void;
}

// Asked before a strategy switch while trades are open.
export function OpenTradesDialog({ count, strategy, onSwitchOnly, onCancel }: OpenTradesDialogProps) {
  return (
    <div className="open-trades-overlay">
      <div className="open-trades-dialog" role="dialog" aria-label="Open Trades Detected">
        <div className="open-trades-header">
          <TriangleAlert size={24} color="#ff6b35" />
          <h3>Open Trades Detected</h3>
          <button type="button" className="open-trades-close" aria-label="Close" onClick={onCancel}>
            x
          </button>
        </div>
        <p className="open-trades-text">
          You have <strong>{count} open trades</strong> using the current strategy.
          <br />
          What would you like to do before switching to <strong>{strategy}</strong>?
        </p>
        <div className="open-trades-choice">
          <div className="open-trades-choice-head">
            <span>Keep Trades Open</span>
            <span className="open-trades-badge warning">Advanced</span>
          </div>
          <p>Switch strategy but keep existing trades running with old strategy. Only new trades will use the new strategy.</p>
          <button type="button" className="modern-btn modern-btn-secondary" onClick={onSwitchOnly}>
            <RotateCcw size={16} /> Switch Strategy Only
          </button>
        </div>
        <div className="open-trades-footer">
          <button type="button" className="modern-btn modern-btn-outline" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
