function test_loads(varargin)
    % test_loads(FILE...): on each recording, the sweeps x samples matrices of every series and trace (values,
    % times, stimulus) equal the single sweeps' loads row by row, bit for bit, with NaN after a shorter sweep and
    % in the rows of sweeps that lack the trace; so do the matrices of a range with compression and a factor. A
    % range of a sweep is the same part of its whole load, and stored samples come in the class of their format.
    for k = 1:numel(varargin)
        rec = fenwick.open(varargin{k});
        tree = rec.tree;
        for g = 1:numel(tree)
            for s = 1:numel(tree(g).series)
                check_series(rec, g, s, tree(g).series(s), varargin{k});
            end
        end
        rec.close();
    end
end

function check_series(rec, g, s, series, file)
    where = sprintf('%s group %d series %d', file, g, s);
    traces = arrayfun(@(sweep) numel(sweep.traces), series.sweeps);
    for t = 1:max([traces, 0])
        check_matrix(rec, g, s, t, series, {}, [where, sprintf(' trace %d', t)]);
        check_matrix(rec, g, s, t, series, {'start', 3, 'count', 7, 'compression', 2, 'factor', 1e3}, ...
                     [where, sprintf(' trace %d, a range', t)]);
        for w = find(traces >= t)
            check_sweep(rec, g, s, w, t, series.sweeps(w).traces(t), [where, sprintf(' sweep %d trace %d', w, t)]);
        end
    end
    check_stimulus(rec, g, s, series, where);
end

% The matrix of trace t over the series' sweeps against each sweep's own load of the same range.
function check_matrix(rec, g, s, t, series, options, where)
    o = struct('start', 1, 'count', Inf, 'compression', 1, 'factor', 1);
    for k = 1:2:numel(options), o.(options{k}) = options{k + 1}; end
    names = {'values', 'times'};
    matrices = {rec.load(g, s, [], t, options{:}), ...
                rec.times(g, s, [], t, 'start', o.start, 'count', o.count, 'compression', o.compression)};
    for m = 1:2
        X = matrices{m};
        require(size(X, 1) == numel(series.sweeps), '%s: %s has %d rows for %d sweeps', where, names{m}, ...
                size(X, 1), numel(series.sweeps));
        width = 0;
        for w = 1:numel(series.sweeps)
            row = [];
            if numel(series.sweeps(w).traces) >= t && series.sweeps(w).traces(t).sample_count >= o.start
                range = {'start', o.start, 'count', min(o.count, series.sweeps(w).traces(t).sample_count - ...
                         o.start + 1), 'compression', o.compression};
                if m == 1
                    row = rec.load(g, s, w, t, range{:}, 'factor', o.factor);
                else
                    row = rec.times(g, s, w, t, range{:});
                end
            end
            width = max(width, numel(row));
            require(same_bits(X(w, 1:numel(row)), row(:)'), '%s: row %d of the %s differs from the sweep', where, ...
                    w, names{m});
            require(all(isnan(X(w, numel(row) + 1:end))), '%s: row %d of the %s is not padded with NaN', where, ...
                    w, names{m});
        end
        require(size(X, 2) == width, '%s: %s has %d columns, the longest sweep %d', where, names{m}, ...
                size(X, 2), width);
    end
end

function check_sweep(rec, g, s, w, t, trace, where)
    x = rec.load(g, s, w, t);
    require(iscolumn(x) && numel(x) == trace.sample_count, '%s: %d values for %d samples', where, numel(x), ...
            trace.sample_count);
    if trace.sample_count >= 4
        part = rec.load(g, s, w, t, 'start', 2, 'count', 3);
        require(same_bits(part, x(2:4)), '%s: samples 2 to 4 differ from the whole load''s', where);
        require(same_bits(rec.load(g, s, w, t, 'start', trace.sample_count), x(end)), '%s: the last sample', where);
    end
    classes = struct('INT16', 'int16', 'INT32', 'int32', 'FLOAT32', 'single', 'FLOAT64', 'double', 'NONE', 'double');
    stored = rec.stored(g, s, w, t);
    require(isa(stored, classes.(trace.sample_format)), '%s: stored samples of %s are %s', where, ...
            trace.sample_format, class(stored));
    if ~strcmp(trace.sample_format, 'NONE')
        require(numel(stored) == trace.sample_count, '%s: %d stored samples', where, numel(stored));
    end
end

% The stimulus of channel 1 over the series, where its commands are rebuilt, against each sweep's command.
function check_stimulus(rec, g, s, series, where)
    if isempty(series.sweeps) || isempty(series.sweeps(1).stimulus_channels), return; end
    try
        C = rec.stimulus(g, s, [], 1);
    catch e
        % A series whose commands are not rebuilt refuses them sweep by sweep as well.
        expect_error(where, @() rec.stimulus(g, s, find_refusal(rec, g, s, numel(series.sweeps)), 1), e.identifier);
        return;
    end
    for w = 1:numel(series.sweeps)
        c = rec.stimulus(g, s, w, 1);
        require(same_bits(C(w, 1:numel(c)), c') && all(isnan(C(w, numel(c) + 1:end))), ...
                '%s: row %d of the stimulus differs from the sweep''s command', where, w);
    end
end

function w = find_refusal(rec, g, s, sweeps)
    for w = 1:sweeps
        try
            rec.stimulus(g, s, w, 1);
        catch
            return;
        end
    end
    error('test:failed', 'the series refuses its stimulus, yet every sweep gives its command');
end
