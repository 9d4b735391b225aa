import { ChevronLeft, ChevronRight } from 'lucide-react';
import { pageNumbers, pageRange } from './tradeLists';

export interface TradesPaginationProps {
  currentPage: number;
  totalPages: number;
  totalCount: number;
  pageSize: number;
  onPage(page: number): void;
  loading: boolean;
}

export function TradesPagination({ currentPage, totalPages, totalCount, pageSize, onPage, loading }: TradesPaginationProps) {
  if (totalCount === 0) return null;
  const { from, to } = pageRange(currentPage, pageSize, totalCount);
  return (
    <div className="trades-pagination">
      <span className="trades-pagination-info">{`Showing ${from}-${to} of ${totalCount} trades`}</span>
      <div className="trades-pagination-pages">
        <button type="button" aria-label="Previous page" disabled={currentPage === 0 || loading} onClick={() => onPage(currentPage - 1)}>
          <ChevronLeft size={16} />
        </button>
        {pageNumbers(totalPages, currentPage).map((item, i) =>
          item === 'gap' ? (
            <span key={`gap-${i}`} className="trades-pagination-gap">
              ...
            </span>
          ) : (
            <button
              key={item}
              type="button"
              className={item === currentPage ? 'trades-page active' : 'trades-page'}
              disabled={loading}
              onClick={() => onPage(item)}
            >
              {item + 1}
            </button>
          ),
        )}
        <button
          type="button"
          aria-label="Next page"
          disabled={currentPage >= totalPages - 1 || loading}
          onClick={() => onPage(currentPage + 1)}
        >
          <ChevronRight size={16} />
        </button>
      </div>
    </div>
  );
}
