import { render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { LoadingSpinner } from '../../src/shared/LoadingSpinner';
import { PageCard } from '../../src/shared/PageCard';
import { useViewMount } from '../../src/shared/useViewMount';

describe('useViewMount', () => {
  it('is false on the first pass and true from the next, again after a change', () => {
    const seen: boolean[] = [];
    const { rerender } = renderHook(
      ({ name, deps }: { name: string; deps: unknown[] }) => {
        const mounted = useViewMount(name, deps);
        seen.push(mounted);
        return mounted;
      },
      { initialProps: { name: 'radar', deps: [1] } },
    );
    expect(seen).toEqual([false, true]);
    seen.length = 0;
    rerender({ name: 'radar', deps: [1] });
    expect(seen).toEqual([true]);
    seen.length = 0;
    rerender({ name: 'radar', deps: [2] });
    expect(seen).toEqual([false, true]);
    seen.length = 0;
    rerender({ name: 'charts', deps: [2] });
    expect(seen).toEqual([false, true]);
  });
});

describe('LoadingSpinner', () => {
  it.each([
    [undefined, 'loading-spinner-medium'],
    ['small' as const, 'loading-spinner-small'],
    ['large' as const, 'loading-spinner-large'],
  ])('size %s', (size, className) => {
    render(<LoadingSpinner size={size} />);
    expect(screen.getByRole('status').className).toBe(`loading-spinner ${className}`);
    expect(document.querySelector('.loading-overlay')).toBeNull();
  });

  it('covers the window when it is an overlay', () => {
    render(<LoadingSpinner overlay />);
    expect(screen.getByRole('status').parentElement?.className).toBe('loading-overlay');
  });
});

describe('PageCard', () => {
  it('shows the title alone when given nothing else', () => {
    const { container } = render(<PageCard title="Analytics" />);
    expect(screen.getByRole('heading').textContent).toBe('Analytics');
    expect(container.querySelector('.page-card-description')).toBeNull();
    expect(container.querySelector('.page-card-actions')).toBeNull();
    expect(container.querySelector('.page-card-content')?.childNodes).toHaveLength(0);
  });

  it('carries description, actions, content and extra classes', () => {
    const { container } = render(
      <PageCard title="Trading" description="Open positions" className="no-padding compact" actions={<button>Refresh</button>}>
        <p>rows</p>
      </PageCard>,
    );
    expect(container.firstElementChild?.className).toBe('page-card no-padding compact');
    expect(screen.getByText('Open positions')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeTruthy();
    expect(screen.getByText('rows')).toBeTruthy();
  });
});
