function code = status_code(identifier)
    % The tiller_status code (include/tiller.h) of an error identifier fenwick:<status name>; an identifier of
    % anything else fails the test that met it.
    names = {'TRACE_INDEX', 1; 'SWEEP_INDEX', 2; 'SERIES_INDEX', 3; 'GROUP_INDEX', 4; 'PULSE_TREE_OPEN', 5;
             'TREE_FILE_OPEN', 6; 'DATA_FILE_OPEN', 7; 'AMPLIFIER_FILE_OPEN', 8; 'PULSE_TREE_READ', 9;
             'STIMULUS_TREE_READ', 10; 'DATA_FILE_READ', 11; 'AMPLIFIER_TREE_READ', 12; 'DATA_FILE_CLOSE', 13;
             'PULSE_FILE', 14; 'ACCESS_VIOLATION', 16; 'STIMULUS_NOT_TREE', 17; 'NO_GROUP', 18;
             'PATCHMASTER_FILE', 20; 'MARKER_INDEX', 21; 'INVALID_ARGUMENT', 100; 'BUFFER_TOO_SMALL', 101;
             'SAMPLE_RANGE', 102; 'OUT_OF_MEMORY', 103; 'NOT_SUPPORTED', 104; 'INTERNAL', 105;
             'STIMULUS_NOT_SUPPORTED', 106; 'BAD_STIMULUS', 107; 'NOT_A_RECORDING', 108};
    match = strncmp(identifier, 'fenwick:', 8) & strcmp(identifier(9:end), names(:, 1));
    if ~any(match)
        error('test:identifier', 'not an identifier of a library status: %s', identifier);
    end
    code = names{match, 2};
end
