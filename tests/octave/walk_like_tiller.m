1;
% octave-cli walk_like_tiller.m OUT FILE...
%
% Walks recordings through the +fenwick package and prints what it gives in the lines of the native walk program
% (tests/walk/tiller_walk.cpp), so that the two outputs can be compared byte for byte (compare_walks.cmake, which
% leaves out the lines of values the package gives in other terms: the stored markers, given as times; the stored
% stimulus channel, given as the channel that drove the trace; whether the stimulus channels could be counted).
% Positions, which the package counts from 1, are printed from 0 as the native walk prints them.

function bits(out, key, values)
    fprintf(out, '%s', key);
    hex = cellstr(num2hex(values(:)));
    fprintf(out, ' %s', hex{:});
    fprintf(out, '\n');
end

function text(out, key, value)
    fprintf(out, '%s "', key);
    fwrite(out, unicode2native(value, 'ISO-8859-1'));
    fprintf(out, '"\n');
end

% A load as the native walk prints it: its status, count and digest.
function load_line(out, key, load, pairs)
    try
        values = load();
        fprintf(out, '%s s:0 n:%d h:%s\n', key, numel(values) / (1 + pairs), fnv1a(values));
    catch e
        fprintf(out, '%s s:%d n:0 h:%s\n', key, status_code(e.identifier), fnv1a([]));
    end
end

% The stored code of a recording mode that the package names as the Python package's RecordingMode does.
function code = mode_code(name)
    code = find(strcmp(name, {'INSIDE_OUT', 'CELL_ATTACHED', 'OUTSIDE_OUT', 'WHOLE_CELL', 'C_CLAMP', 'V_CLAMP', ...
                              'NO_REC', 'TEST_INTERNAL', 'TEST_EXTERNAL'})) - 1;
    if isempty(code), code = -1; end
end

% Tiller's value of a field that the package gives as NaN where the recording has none (Tiller's 0): a time of
% a group or series without sweeps, the temperature of a PatchMaster series without sweeps. Elsewhere the value.
function value = stored_or_none(value, none)
    if none
        require(isnan(value), 'the package gives %g for a value the recording does not have', value);
        value = 0;
    end
end

function points = interleaved(times, values)
    points = [times, values]';
end

function stimulus_lines(out, rec, sweep, p)
    fprintf(out, 'stimulus_channels %d\n', numel(sweep.stimulus_channels));
    for c = 1:numel(sweep.stimulus_channels)
        channel = sweep.stimulus_channels(c);
        fprintf(out, 'stimulus_channel_info 0\n');
        bits(out, 'stimulus_levels', [channel.holding, channel.interval]);
        fprintf(out, 'stimulus_layout %d %d %d %d %d\n', channel.sample_count, channel.segment_count, ...
                channel.voltage_segment, channel.flags, channel.relative);
        try
            segments = rec.segments(p(1), p(2), p(3), c);
            fprintf(out, 'segments s:0 n:%d\n', numel(segments));
            for x = segments'
                bits(out, 'segment', [x.start, x.duration, x.level_start, x.level_end]);
                fprintf(out, 'segment_layout %d %d %d %d\n', x.first_sample - 1, x.sample_count, ...
                        find(strcmp(x.segment_class, {'constant', 'ramp'})) - 1, x.stored);
            end
        catch e
            fprintf(out, 'segments s:%d n:0\n', status_code(e.identifier));
        end
        load_line(out, 'command', @() rec.stimulus(p(1), p(2), p(3), c), false);
    end
end

function marker_lines(out, key, markers)
    bases = {'recording', 'group', 'series', 'sweep'};
    for base = 1:4
        try
            times = markers(bases{base});
            fprintf(out, '%s_status 0\n', key);
            bits(out, [key, 's'], times);
        catch e
            fprintf(out, '%s_status %d\n', key, status_code(e.identifier));
        end
    end
end

function trace_lines(out, rec, t, p)
    fprintf(out, 'trace %d %d %d %d\n', p - 1);
    fprintf(out, 'data_offset %d\n', t.data_offset);
    bits(out, 'values', [t.data_scale, t.zero_offset, t.x_interval, t.x_start, t.sampling_rate, t.range, ...
                         t.resolution, t.bandwidth, t.holding, t.voltage, t.c_slow]);
    formats = {'INT16', 'INT32', 'FLOAT32', 'FLOAT64'};
    format = find(strcmp(t.sample_format, formats)) - 1;
    if isempty(format), format = 255; end
    fprintf(out, 'layout %d %d %d %d %d %d %d\n', t.sample_count, t.interleave_size, t.interleave_skip, format, ...
            t.sample_width, t.big_endian, mode_code(t.mode));
    fprintf(out, 'stimulus_channel_status 0\n');
    channel = t.stimulus_channel - 1;
    if isnan(channel), channel = -1; end
    fprintf(out, 'stimulus_channel %d\n', channel);
    text(out, 'label', t.label);
    text(out, 'units', [t.y_unit, '/', t.x_unit, '/', t.mode_label]);
    g = p(1); s = p(2); w = p(3); k = p(4);
    marker_lines(out, 'trace_marker', @(base) rec.markers(g, s, w, k, 'timeBase', base));
    load_line(out, 'values', @() rec.load(g, s, w, k), false);
    bases = {'recording', 'group', 'series', 'sweep'};
    for base = 1:4
        load_line(out, 'points', @() interleaved(rec.times(g, s, w, k, 'timeBase', bases{base}), ...
                                                 rec.load(g, s, w, k)), true);
    end
    load_line(out, 'compressed', @() rec.load(g, s, w, k, 'compression', 3, 'factor', 1000), false);
    load_line(out, 'stored', @() rec.stored(g, s, w, k), false);
end

function walk(out, path)
    fprintf(out, 'file %s\n', path);
    try
        rec = fenwick.open(path);
    catch e
        fprintf(out, 'open %d\n', status_code(e.identifier));
        return;
    end
    fprintf(out, 'open 0\n');
    bits(out, 'time', rec.seconds);
    tree = rec.tree;
    counts = zeros(1, 3);
    for g = 1:numel(tree)
        counts(1) = counts(1) + numel(tree(g).series);
        for s = 1:numel(tree(g).series)
            counts(2) = counts(2) + numel(tree(g).series(s).sweeps);
            for w = 1:numel(tree(g).series(s).sweeps)
                counts(3) = counts(3) + numel(tree(g).series(s).sweeps(w).traces);
            end
        end
    end
    formats = {'PATCHMASTER_BUNDLE', 'PATCHMASTER_FILES', 'PULSE'};
    fprintf(out, 'recording %d %d %d %d %d %d %d\n', find(strcmp(rec.format, formats)), rec.version, ...
            numel(tree), counts, rec.stimulation_count);
    text(out, 'file_name', rec.stored_file_name);
    first = 0;
    for g = 1:numel(tree)
        fprintf(out, 'group %d %d %d\n', g - 1, numel(tree(g).series), first);
        first = first + numel(tree(g).series);
        none = isempty(tree(g).series) || isempty(tree(g).series(1).sweeps);
        bits(out, 'group_time', stored_or_none(tree(g).seconds, none));
        text(out, 'group_label', tree(g).label);
    end
    first = 0;
    for g = 1:numel(tree)
        for s = 1:numel(tree(g).series)
            x = tree(g).series(s);
            mode = 0;  % Tiller's for a series without traces, of which the package names no mode
            if ~isempty(x.mode), mode = mode_code(x.mode); end
            fprintf(out, 'series %d %d %d %d %d %d %d %d\n', g - 1, s - 1, numel(x.sweeps), x.trace_count, first, ...
                    x.clipping, x.compression, mode);
            first = first + numel(x.sweeps);
            none = isempty(x.sweeps);
            pulse = strcmp(rec.library, 'halyard');
            bits(out, 'series_values', [stored_or_none(x.seconds, none && pulse), x.gain, x.rs, x.offset, ...
                                        stored_or_none(x.temperature, none && ~pulse), x.c_slow, x.bandwidth, ...
                                        x.holding, x.sampling_rate]);
            text(out, 'series_name', x.label);
            text(out, 'series_mode', x.mode_label);
        end
    end
    first = 0;
    for g = 1:numel(tree)
        for s = 1:numel(tree(g).series)
            for w = 1:numel(tree(g).series(s).sweeps)
                x = tree(g).series(s).sweeps(w);
                fprintf(out, 'sweep %d %d %d %d %d %d %d\n', g - 1, s - 1, w - 1, numel(x.traces), first, x.number, ...
                        x.stim_index);
                first = first + numel(x.traces);
                bits(out, 'sweep_values', [x.seconds, x.temperature]);
                marker_lines(out, 'sweep_marker', @(base) rec.markers(g, s, w, 'timeBase', base));
                text(out, 'sweep_label', [x.label, '/', x.name]);
                stimulus_lines(out, rec, x, [g, s, w]);
            end
        end
    end
    for g = 1:numel(tree)
        for s = 1:numel(tree(g).series)
            for w = 1:numel(tree(g).series(s).sweeps)
                for t = 1:numel(tree(g).series(s).sweeps(w).traces)
                    trace_lines(out, rec, tree(g).series(s).sweeps(w).traces(t), [g, s, w, t]);
                end
            end
        end
    end
    rec.close();
end

names = argv();
out = fopen(names{1}, "w");
for k = 2:numel(names)
    walk(out, names{k});
end
fclose(out);
