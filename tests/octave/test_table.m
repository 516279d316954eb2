function test_table(fixtures, varargin)
    % test_table(FIXTURES, FILE...): fenwick.table has the Python package's columns in their order and one row per
    % trace of every sweep, each agreeing with the tree; the values that the gateway reads from the packed records
    % (gains, gain codes, base voltages, leading blocks, format codes, stimulation names) are those the fixtures
    % were written with.
    columns = {'group', 'series', 'sweep', 'trace', 'group_label', 'series_label', 'sweep_label', 'sweep_number', ...
               'trace_label', 'time', 'time_s', 'stored_time_s', 'sampling_rate_Hz', 'x_interval_s', 'x_start_s', ...
               'sample_count', 'duration_s', 'x_unit', 'y_unit', 'mode', 'holding_V', 'voltage_V', 'rs_ohm', ...
               'c_slow_F', 'gain_V_per_A', 'stimulation', 'stimulus_channel'};
    python = python_columns();
    require(isempty(python) || isequal(python, columns), 'the Python package''s columns are %s', ...
            strjoin(python, ', '));
    for k = 1:numel(varargin)
        check_rows(varargin{k}, columns);
    end
    check_stored(fixtures);
end

% The columns of python/fenwick/_table.py (COLUMNS), where the checkout has that file.
function names = python_columns()
    names = {};
    file = fullfile(fileparts(mfilename('fullpath')), '..', '..', 'python', 'fenwick', '_table.py');
    if ~exist(file, 'file'), return; end
    source = fileread(file);
    body = regexp(source, 'COLUMNS = \((.*?)\n\)', 'tokens', 'once');
    names = regexp(body{1}, '\n    \("(\w+)"', 'tokens');
    names = [names{:}];
    printf('compared with the columns of %s\n', file);
end

function check_rows(path, columns)
    rec = fenwick.open(path);
    rows = fenwick.table(rec);
    tree = rec.tree;
    require(isequal(fieldnames(rows)', columns), '%s: the columns are %s', path, strjoin(fieldnames(rows)', ', '));
    require(iscolumn(rows), '%s: the rows are not a column', path);
    k = 0;
    origin = NaN;
    for g = 1:numel(tree)
        for s = 1:numel(tree(g).series)
            series = tree(g).series(s);
            for w = 1:numel(series.sweeps)
                sweep = series.sweeps(w);
                if isnan(origin), origin = sweep.seconds; end
                for t = 1:numel(sweep.traces)
                    k = k + 1;
                    trace = sweep.traces(t);
                    row = rows(k);
                    where = sprintf('%s row %d', path, k);
                    require(isequal([row.group, row.series, row.sweep, row.trace], [g, s, w, t]), ...
                            '%s: positions %s', where, mat2str([row.group, row.series, row.sweep, row.trace]));
                    require(strcmp(row.group_label, tree(g).label) && strcmp(row.series_label, series.label) && ...
                            strcmp(row.sweep_label, sweep.label) && strcmp(row.trace_label, trace.label) && ...
                            strcmp(row.stimulation, sweep.stimulation), '%s: labels', where);
                    require(row.sweep_number == sweep.number && row.stored_time_s == sweep.seconds && ...
                            row.time_s == sweep.seconds - origin && row.time == sweep.time, '%s: times', where);
                    require(row.sample_count == trace.sample_count && row.duration_s == trace.duration && ...
                            row.x_interval_s == trace.x_interval && row.x_start_s == trace.x_start && ...
                            row.sampling_rate_Hz == trace.sampling_rate, '%s: sampling', where);
                    require(strcmp(row.mode, trace.mode_label) && strcmp(row.y_unit, trace.y_unit), '%s: mode', where);
                    clamped = any(strcmp(trace.mode, {'INSIDE_OUT', 'CELL_ATTACHED', 'OUTSIDE_OUT', 'WHOLE_CELL', ...
                                                      'V_CLAMP'}));
                    require(isequaln(row.holding_V, none_unless(clamped, trace.holding)) && ...
                            isequaln(row.voltage_V, none_unless(clamped, trace.voltage)), '%s: holding', where);
                    require(isequaln(row.rs_ohm, none_unless(series.rs ~= 0, series.rs)) && ...
                            row.c_slow_F == trace.c_slow, '%s: rs, c-slow', where);
                    require(isequaln(row.stimulus_channel, trace.stimulus_channel), '%s: stimulus channel', where);
                    gain = row.gain_V_per_A;
                    near = abs(gain * 1e-9 - series.gain) <= 1e-6 * series.gain;
                    require((isnan(gain) && series.gain == 0) || near, '%s: a gain of %g V/A for %g mV/pA', where, ...
                            gain, series.gain);
                end
            end
        end
    end
    require(k == numel(rows), '%s: %d rows for %d traces', path, numel(rows), k);
    rec.close();
end

function value = none_unless(condition, value)
    if ~condition, value = NaN; end
end

% Values that the fixtures' writer (tests/python/make_fixtures.cpp) stored in the records.
function check_stored(fixtures)
    bundle = fenwick.open(fullfile(fixtures, 'pm_bundle.dat'));
    rows = fenwick.table(bundle);
    tree = bundle.tree;
    ramp = tree(1).series(2).sweeps;
    pulse = fenwick.open(fullfile(fixtures, 'pl_set.dat'));
    set = pulse.tree;
    pulse_rows = fenwick.table(pulse);
    mix = fenwick.open(fullfile(fixtures, 'neo_mix.dat'));
    nothing = mix.tree(1).series(3).sweeps(1).traces(2);
    cases = {
        'the gain of the IV series', rows(1).gain_V_per_A, 5e8
        'the gain of the Ramp series', rows(7).gain_V_per_A, 2e9
        'format codes of float and double traces', [ramp.data_format], [2 3]
        'a Pulse series'' gain code', [set(1).series(1).gain_code, set(1).series(2).gain_code], [257 1282]
        'a Pulse series'' base voltage', [set(1).series(1).base_voltage, set(1).series(2).base_voltage], [-0.07 0.04]
        'Pulse sweeps with a leading block', [set(1).series(1).sweeps.has_leading_block], [false true false]
        'the format code of a Pulse sweep', set(1).series(1).sweeps(1).data_format, 0
        'a format code that SweepFlags says is not set', set(1).series(2).sweeps(1).data_format, 0
        'the gain of a Pulse gain code', pulse_rows(1).gain_V_per_A, str2double(sprintf('%.7ge9', ...
                                                                                       set(1).series(1).gain))
        'stimulation names of a Pulse data set', {set(1).series(1).sweeps(1).stimulation, ...
                                                  set(1).series(2).sweeps(1).stimulation}, {'IV-pl', 'Zero'}
        'a PatchMaster series without a gain', tree(1).series(1).gain_code, NaN
        'the code of a format that stores nothing', {nothing.data_format, nothing.sample_format}, {9, 'NONE'}
    };
    for k = 1:size(cases, 1)
        require(isequaln(cases{k, 2}, cases{k, 3}), '%s: %s, not %s', cases{k, 1}, disp_value(cases{k, 2}), ...
                disp_value(cases{k, 3}));
    end
    require(isempty(bundle.program) && isempty(pulse.program) && isempty(pulse.program_version), ...
            'a recording without a version text gives one');
end

function text = disp_value(value)
    if iscell(value), text = strjoin(cellfun(@disp_value, value, 'UniformOutput', false), ', ');
    elseif ischar(value), text = value;
    else text = mat2str(value);
    end
end
