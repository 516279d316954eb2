function test_errors(fixtures, demo, pulse_demo)
    % test_errors(FIXTURES, DEMO, PULSE_DEMO): bad inputs give the documented error identifiers: files that do not
    % open (with the library's status and a message that names the file), positions that are no positions or
    % name nothing, options of the wrong kind, a closed recording; and nothing of that leaves a recording open.
    scratch = tempname();
    mkdir(scratch);
    cleanup = onCleanup(@() remove(scratch));
    random = write(fullfile(scratch, 'random.dat'), uint8(mod((1:4096) * 7919, 251)));
    empty = write(fullfile(scratch, 'empty.dat'), uint8([]));
    bundle = fopen(demo);
    cut = write(fullfile(scratch, 'cut.dat'), fread(bundle, 2000, '*uint8'));
    fclose(bundle);
    opens = {
        'a missing file', fullfile(scratch, 'missing.dat'), 'fenwick:DATA_FILE_OPEN', 'no such file'
        'a directory', scratch, 'fenwick:DATA_FILE_OPEN', 'directory'
        'an empty file', empty, 'fenwick:NOT_A_RECORDING', 'empty'
        'a file of neither format', random, 'fenwick:NOT_A_RECORDING', 'neither'
        'a file shorter than a signature', fullfile(fixtures, 'short.dat'), 'fenwick:NOT_A_RECORDING', 'neither'
        'a bundle cut short', cut, 'fenwick:PULSE_TREE_READ', 'cut short'
        'a pulse tree without groups', fullfile(fixtures, 'pm_nogroup.dat'), 'fenwick:NO_GROUP', 'no group'
        'a bundle with a tree of the Pulse program', fullfile(fixtures, 'pm_pulsestim.dat'), 'fenwick:PULSE_FILE', ...
        'Pulse program'
    };
    for k = 1:size(opens, 1)
        message = expect_error(opens{k, 1}, @() fenwick.open(opens{k, 2}), opens{k, 3});
        require(~isempty(strfind(message, ['"', opens{k, 2}, '"'])) && ~isempty(strfind(message, opens{k, 4})), ...
                '%s: the message "%s" does not name the file and say "%s"', opens{k, 1}, message, opens{k, 4});
    end
    expect_error('a path that is not text', @() fenwick.open(42), 'fenwick:badArgument');
    expect_error('a path of several rows', @() fenwick.open(['ab'; 'cd']), 'fenwick:badArgument');

    rec = fenwick.open(demo);
    calls = {
        'group 0', @() rec.load(0, 1, 1, 1), 'fenwick:badIndex'
        'a negative series', @() rec.load(1, -1, 1, 1), 'fenwick:badIndex'
        'a fractional sweep', @() rec.load(1, 1, 1.5, 1), 'fenwick:badIndex'
        'a trace of NaN', @() rec.load(1, 1, 1, NaN), 'fenwick:badIndex'
        'an infinite group', @() rec.load(Inf, 1, 1, 1), 'fenwick:badIndex'
        'two groups', @() rec.load([1 2], 1, 1, 1), 'fenwick:badIndex'
        'a group of text', @() rec.load('1', 1, 1, 1), 'fenwick:badIndex'
        'a logical group', @() rec.load(true, 1, 1, 1), 'fenwick:badIndex'
        'a group in a cell', @() rec.load({1}, 1, 1, 1), 'fenwick:badIndex'
        'a complex trace', @() rec.load(1, 1, 1, 1i), 'fenwick:badIndex'
        'group 2 of 1', @() rec.load(2, 1, 1, 1), 'fenwick:GROUP_INDEX'
        'series 9', @() rec.load(1, 9, 1, 1), 'fenwick:SERIES_INDEX'
        'sweep 99', @() rec.load(1, 1, 99, 1), 'fenwick:SWEEP_INDEX'
        'trace 9', @() rec.load(1, 1, 1, 9), 'fenwick:TRACE_INDEX'
        'trace 9 of a series', @() rec.load(1, 1, [], 9), 'fenwick:TRACE_INDEX'
        'a start beyond the trace', @() rec.load(1, 1, 1, 1, 'start', 6002), 'fenwick:SAMPLE_RANGE'
        'a count beyond the trace', @() rec.load(1, 1, 1, 1, 'count', 6001), 'fenwick:SAMPLE_RANGE'
        'start 0', @() rec.load(1, 1, 1, 1, 'start', 0), 'fenwick:badArgument'
        'a negative count', @() rec.load(1, 1, 1, 1, 'count', -1), 'fenwick:badArgument'
        'compression 0', @() rec.load(1, 1, 1, 1, 'compression', 0), 'fenwick:badArgument'
        'a factor of text', @() rec.load(1, 1, 1, 1, 'factor', 'x'), 'fenwick:badArgument'
        'an unknown option', @() rec.load(1, 1, 1, 1, 'begin', 1), 'fenwick:badArgument'
        'an option without its value', @() rec.load(1, 1, 1, 1, 'start'), 'fenwick:badArgument'
        'an unknown time base', @() rec.times(1, 1, 1, 1, 'timeBase', 'cell'), 'fenwick:badArgument'
        'stored samples of a series', @() rec.stored(1, 1, [], 1), 'fenwick:badIndex'
        'stimulus channel 2 of 1', @() rec.stimulus(1, 1, 1, 2), 'fenwick:INVALID_ARGUMENT'
        'segments of channel 0', @() rec.segments(1, 1, 1, 0), 'fenwick:badIndex'
        'marker times of trace 3', @() rec.markers(1, 1, 1, 3), 'fenwick:TRACE_INDEX'
        'an id that names no recording', @() fenwick_mex('tree', 12345), 'fenwick:closed'
        'a command the gateway lacks', @() fenwick_mex('erase', 1), 'fenwick:badArgument'
        'a command with too few arguments', @() fenwick_mex('load', 1), 'fenwick:badArgument'
    };
    for k = 1:size(calls, 1)
        expect_error(calls{k, 1}, calls{k, 2}, calls{k, 3});
    end
    rec.close();
    rec.close();  % closing twice does nothing
    closed = {@() rec.tree, @() rec.load(1, 1, 1, 1), @() rec.load(1, 1, [], 1), @() rec.times(1, 1, 1, 1), ...
              @() rec.stored(1, 1, 1, 1), @() rec.stimulus(1, 1, 1), @() rec.segments(1, 1, 1), ...
              @() rec.markers(1, 1, 1), @() fenwick.table(rec)};
    for k = 1:numel(closed)
        message = expect_error(sprintf('call %d on a closed recording', k), closed{k}, 'fenwick:closed');
        require(~isempty(strfind(message, demo)), 'the message "%s" does not name the recording', message);
    end

    pulse = fenwick.open(pulse_demo);
    expect_error('marker times of a Pulse data set', @() pulse.markers(1, 1, 1), 'fenwick:NOT_SUPPORTED');
    expect_error('segments of a Pulse stimulation', @() pulse.segments(1, 1, 1), 'fenwick:STIMULUS_NOT_SUPPORTED');
    pulse.close();
    cut = fenwick.open(fullfile(fixtures, 'pm_cut.dat'));
    expect_error('a trace that runs past the end of the file', @() cut.load(1, 1, 1, 1), 'fenwick:DATA_FILE_READ');
    expect_error('its series', @() cut.load(1, 1, [], 1), 'fenwick:DATA_FILE_READ');
    clear cut

    % Every recording that opened is closed again: the gateway holds none, so it is not locked in memory.
    require(~mislocked('fenwick_mex'), 'a recording is still open in the gateway');
end

function remove(folder)
    confirm_recursive_rmdir(false);
    rmdir(folder, 's');
end

function path = write(path, bytes)
    file = fopen(path, 'w');
    fwrite(file, bytes);
    fclose(file);
end
